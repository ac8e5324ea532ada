// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/private_bus.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace testing_support {

// Starts a dbus-daemon on a fresh temporary folder and learns its address from a pipe; the
// destructor ends and reaps it, then removes the folder. A step that fails returns early with
// address_ empty, and dir_ and pid_ tell the destructor what there is to undo. The kernel sends
// the child's death signal when the thread that forked it ends, so make the object on a thread
// that outlives its use.
PrivateBus::PrivateBus() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "rw-bus-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) return;
    dir_ = buf.data();
    const std::string config = dir_ + "/bus.conf";
    // No service directories: nothing is ever started on demand.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type>"
           "<listen>unix:dir="
        << dir_
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        // It goes with the test, however the test ends; its chatter goes nowhere.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        // fds[1] has no close-on-exec flag, so the daemon still holds it after exec and writes its
        // address line there.
        const std::string printTo = "--print-address=" + std::to_string(fds[1]);
        const std::string conf = "--config-file=" + config;
        execlp("dbus-daemon", "dbus-daemon", "--nofork", conf.c_str(), printTo.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // With this end left open, a child that fails to exec would never give end-of-file below, and
    // only the poll limit would end the wait.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        return;
    }
    std::string line;
    char c;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        // Stops at the newline, at end-of-file, or after 20 seconds without a byte; the limit
        // applies to each byte, not to the whole line.
        if (poll(&p, 1, 20000) <= 0 || read(fds[0], &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    close(fds[0]);
    address_ = line;
}

PrivateBus::~PrivateBus() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

} // namespace testing_support
