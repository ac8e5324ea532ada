// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/delegate.h"
#include "app/modes.h"
#include "app/single_instance.h"
#include "core/foundation.h"
#include "platform/host.h"
#include "platform/host_desktop.h"
#include "views/control_access.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>

namespace app {

namespace {

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

} // namespace

int runApplication(int argc, char** argv) {
    // Read before QApplication takes its own options out of argv.
    const Args args(argv, argv + argc);
    const bool login = loginStart(args);

    // Without a display Qt would abort; say why and end with a failure instead.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::cerr
            << core::L("roomwell: no graphical display (DISPLAY and WAYLAND_DISPLAY are not set). "
                       "Start it on the desktop, or use a command-line option such as --junk.",
                       "roomwell: δεν υπάρχει οθόνη γραφικών (δεν έχουν οριστεί τα DISPLAY και "
                       "WAYLAND_DISPLAY). Ξεκίνα το από την επιφάνεια εργασίας ή χρησιμοποίησε μια "
                       "επιλογή γραμμής εντολών όπως --junk.")
            << "\n";
        return 1;
    }

    QApplication application(argc, argv);
    // Qt has taken its own options (-platform, -style …) out of argv by now; what
    // still looks like an option is a mistake, told while the window starts anyway.
    std::cerr << unknownOptionLines(Args(argv, argv + argc)) << std::flush;
    QApplication::setApplicationName(QStringLiteral("Roomwell"));
    QApplication::setDesktopFileName(QString::fromLatin1(platform::appID));
    // Before the accessibility bridge first asks for the application's interface.
    views::installControlAccess();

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
