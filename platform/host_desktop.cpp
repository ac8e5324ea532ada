// SPDX-License-Identifier: GPL-3.0-or-later
// Opening folders, revealing items and showing the Trash; alerts and the login item
// on this host.
#include "platform/host_desktop.h"
#include "platform/host_alert.h"
#include "platform/host_notify.h"
#include "platform/path.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
const QString trashURL = QStringLiteral("trash:///");
// An opener still running after this long is showing the folder (xdg-open may wait
// for the program it started).
constexpr int openerGrace = 5000;

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The URL, never the bare path, goes to a file manager or an opener: a name
// beginning with "-" cannot pass for an option, and no shell ever sees it. It is
// percent-encoded from the path's bytes, so a name that is not UTF-8 still names
// its own file.
QString fileURL(const std::string& path) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QUrl::toPercentEncoding(QByteArray::fromStdString(path), "/"));
}

} // namespace

namespace {

// One way to show something: a file manager's method on the bus, or a program.
struct Way {
    QString method;   // ShowFolders or ShowItems; empty for a program
    QStringList argv; // the program and its arguments, the URL last
    QString url;      // for a method
};

// Tries the steps in turn until one shows the place; calls `failed` when none does.
// Lives as a child of the desktop's bus object, so it ends with the desktop.
class Chain : public QObject {
public:
    Chain(NotifyBus* parent, std::vector<Way> ways, std::function<void()> failed)
        : QObject(parent), bus_(parent->connection()), steps_(std::move(ways)),
          failed_(std::move(failed)) {}
    void start() { next(); }

private:
    void next() {
        if (at_ >= steps_.size()) {
            if (failed_) failed_();
            deleteLater();
            return;
        }
        const Way& w = steps_[at_++];
        if (w.method.isEmpty())
            run(w.argv);
        else
            call(w.method, w.url);
    }

    void call(const QString& method, const QString& url) {
        QDBusConnection bus = bus_;
        if (!bus.isConnected()) return next();
        QDBusMessage m = QDBusMessage::createMethodCall(fileManagerService, fileManagerPath,
                                                        fileManagerService, method);
        m << QStringList{url} << QString();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    if (w->isError())
                        next();
                    else
                        deleteLater();
                });
    }

    void run(const QStringList& argv) {
        auto* p = new QProcess(this);
        p->setProgram(argv.front());
        p->setArguments(argv.mid(1));
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setStandardErrorFile(QProcess::nullDevice());
        const int token = ++token_;
        // Each attempt ends once: by its exit, its failure to start or its grace.
        const auto settle = [this, token, p](bool opened) {
            if (token != token_) return;
            ++token_;
            if (!opened) {
                p->deleteLater();
                return next();
            }
            if (p->state() != QProcess::NotRunning) {
                // Still showing the folder: it runs on, apart from this chain.
                p->setParent(nullptr);
                connect(p, &QProcess::finished, p, &QObject::deleteLater);
            }
            deleteLater();
        };
        connect(p, &QProcess::errorOccurred, this, [settle](QProcess::ProcessError e) {
            if (e == QProcess::FailedToStart) settle(false);
        });
        connect(p, &QProcess::finished, this, [settle](int code, QProcess::ExitStatus status) {
            settle(status == QProcess::NormalExit && code == 0);
        });
        QTimer::singleShot(openerGrace, this, [settle] { settle(true); });
        p->start();
    }

    QDBusConnection bus_;
    std::vector<Way> steps_;
    size_t at_ = 0;
    int token_ = 0;
    std::function<void()> failed_;
};

} // namespace

namespace {

// The file manager's method on the target, then every opener on the folder.
void wayTo(std::vector<Way>& steps, const std::vector<std::vector<std::string>>& openers,
           const QString& method, const QString& target, const QString& folder) {
    steps.push_back({method, {}, target});
    for (const std::vector<std::string>& o : openers) {
        if (o.empty()) continue;
        QStringList argv;
        for (const std::string& a : o) argv << q(a);
        argv << folder;
        steps.push_back({{}, argv, {}});
    }
}

} // namespace

template <class Ways>
void HostDesktop::open(Ways ways, const std::string& shownName, const std::string& place) {
    auto* chain = new Chain(bus_.get(), std::move(ways), [this, shownName, place] {
        // Told from the event loop, apart from the bus or process callback.
        QTimer::singleShot(0, bus_.get(),
                           [this, shownName, place] { tellNothingOpens(shownName, place); });
    });
    chain->start();
}

void HostDesktop::openFolder(const std::string& path) {
    std::vector<Way> steps;
    wayTo(steps, openers, QStringLiteral("ShowFolders"), fileURL(path), fileURL(path));
    open(std::move(steps), std::string(lastComponent(path)), path);
}

void HostDesktop::revealItem(const std::string& path) {
    // The folder that holds it, from the path's bytes.
    std::string_view whole = path;
    while (whole.size() > 1 && whole.back() == '/') whole.remove_suffix(1);
    const std::string_view name = lastComponent(whole);
    std::string_view dir = whole.substr(0, whole.size() - name.size());
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    const std::string folder = dir.empty() ? std::string("/") : std::string(dir);
    std::vector<Way> steps;
    wayTo(steps, openers, QStringLiteral("ShowItems"), fileURL(path), fileURL(folder));
    open(std::move(steps), std::string(name), path);
}

void HostDesktop::openTrash(const std::string& filesFolder) {
    std::vector<Way> steps;
    wayTo(steps, openers, QStringLiteral("ShowFolders"), trashURL, trashURL);
    wayTo(steps, openers, QStringLiteral("ShowFolders"), fileURL(filesFolder),
          fileURL(filesFolder));
    open(std::move(steps), greek_ ? "Κάδος" : "Trash", filesFolder);
}

void HostDesktop::tellNothingOpens(const std::string& shownName, const std::string& place) {
    Alert a;
    a.style = Alert::Style::informational;
    const std::string name = "\u201C" + shownName + "\u201D";
    a.message = greek_ ? "Δεν ανοίγει: " + name : "Nothing could open " + name;
    a.informative =
        greek_ ? "Δεν απάντησε διαχειριστής αρχείων, και ούτε το gio ούτε το xdg-open το άνοιξαν. "
                 "Είναι εδώ: " +
                     place
               : "No file manager answered, and neither gio nor xdg-open could open it. It is "
                 "here: " +
                     place;
    a.buttons = {greek_ ? "Εντάξει" : "OK"};
    (void)runAlert(a);
}

int HostDesktop::runAlert(const Alert& alert) {
    return runHostAlert(alert);
}

bool HostDesktop::loginItemEnabled() {
    return login_.enabled();
}

std::optional<Error> HostDesktop::registerLoginItem() {
    return login_.registerItem();
}

std::optional<Error> HostDesktop::unregisterLoginItem() {
    return login_.unregisterItem();
}

} // namespace platform
