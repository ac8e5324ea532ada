// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/child_report.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Runs checks in a forked child and brings their verdict back through a pipe, so namespace changes
// and crashes stay out of the test process. The parent closes its write end, reads to end-of-file
// and only then waits, so a report larger than the pipe cannot block both sides. A body may call
// ownMountNamespace, whose user namespace needs the single-threaded process that fork leaves.
std::string inChild(const std::function<std::string()>& body, unsigned seconds) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(pipefd[0]);
        alarm(seconds); // a child that hangs ends, and so does the test
        const std::string report = body();
        const ssize_t written = write(pipefd[1], report.data(), report.size());
        _exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    close(pipefd[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally: " + report;
    return report;
}

std::string ownMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        // The ids are read before the unshare below, because a new user namespace has no mapping
        // yet and would report the overflow ids.
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) close(fd);
            return ok;
        };
        // setgroups has to be denied first, or the kernel refuses an unprivileged write of
        // gid_map. With uid 1000 the line is "1000 1000 1": one id, mapped to itself.
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "no user mapping in the new user namespace";
    }
    // The new namespace inherits shared propagation, so without this a mount made here could
    // appear outside.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

} // namespace testing_support
