#include "app/delegate.h"
#include "app/modes.h"
#include "app/single_instance.h"
#include "core/foundation.h"
#include "platform/host.h"
#include "platform/host_desktop.h"

#include <QApplication>

namespace app {

int runApplication(int argc, char** argv) {
    // Read before QApplication takes its own options out of argv.
    const Args args(argv, argv + argc);
    const bool login = loginStart(args);

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Roomwell"));
    QApplication::setDesktopFileName(QString::fromLatin1(platform::appID));

    // One application per user: a later start brings up the running one's window
    // (a login start only finds it) and ends.
    SingleInstance instance(instanceSocketPath());
    if (instance.askRunning(login ? QByteArray() : QByteArrayLiteral("show"))) return 0;
    (void)instance.listen();

    platform::HostSystem sys;
    platform::HostDesktop desktop(core::greek());
    AppDelegate delegate(sys, desktop);
    if (auto s = sectionOption(args)) delegate.model().setSection(*s);
    QObject::connect(&instance, &SingleInstance::showRequested, &delegate, &AppDelegate::show);
    delegate.launch(login);
    return QApplication::exec();
}

} // namespace app
