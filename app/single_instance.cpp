// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include "platform/app_id.h"
#include "platform/env.h"
#include "platform/own_file.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace app {

namespace {

constexpr size_t maxRequest = 64;

// A folder that only this user can enter: owned by us, no access for others, not a link.
bool privateFolder(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() &&
           (st.st_mode & 077) == 0;
}

// The connecting process belongs to this user.
bool samePeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The socket address of a path; false when the path does not fit.
bool address(const QString& path, sockaddr_un& a) {
    const QByteArray bytes = path.toLocal8Bit();
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (bytes.isEmpty() || size_t(bytes.size()) >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, bytes.constData(), size_t(bytes.size()));
    return true;
}

} // namespace

QString instanceSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && runtime[0] == '/' && privateFolder(runtime)) {
        folder = runtime;
    } else {
        folder = platform::temporaryDirectory() + "/roomwell-" + std::to_string(getuid());
        (void)platform::makeFolders(folder);
        if (!privateFolder(folder)) return {};
    }
    return QString::fromStdString(folder + "/" + platform::appID);
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent), path_(std::move(socketPath)) {}

SingleInstance::~SingleInstance() {
    if (listener_ < 0) return;
    delete accepting_;
    close(listener_);
    // Our own socket's name in the private runtime folder; nothing else is unlinked.
    unlink(path_.toLocal8Bit().constData());
}

bool SingleInstance::askRunning(const QByteArray& request) {
    sockaddr_un a{};
    if (!address(path_, a)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool found = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (found) {
        const QByteArray line = request + '\n';
        ssize_t sent = 0;
        while (sent < line.size()) {
            const ssize_t n =
                send(fd, line.constData() + sent, size_t(line.size() - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            sent += n;
        }
    }
    close(fd);
    return found;
}

bool SingleInstance::listen() {
    sockaddr_un a{};
    if (!address(path_, a)) return false;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    auto bindIt = [&] { return bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0; };
    bool bound = bindIt();
    if (!bound && errno == EADDRINUSE) {
        // Nobody answered there (askRunning came first), so the name is stale. unlink
        // takes away that one name inside our private runtime folder; a link put
        // there goes itself and its target stays.
        unlink(a.sun_path);
        bound = bindIt();
    }
    if (!bound || ::listen(fd, 4) != 0) {
        close(fd);
        return false;
    }
    listener_ = fd;
    accepting_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(accepting_, &QSocketNotifier::activated, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    for (;;) {
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!samePeer(fd)) {
            close(fd);
            continue;
        }
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this, fd, n] { read(fd, n); });
    }
}

void SingleInstance::read(int fd, QSocketNotifier* notifier) {
    // A request is one short line; the connection ends after it, or at its end.
    char buf[maxRequest];
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    notifier->setEnabled(false);
    notifier->deleteLater();
    close(fd);
    if (n > 0 && QByteArray(buf, int(n)).trimmed() == "show") emit showRequested();
}

} // namespace app
