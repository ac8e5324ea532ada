// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/waiting_child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Two pipes join parent and child: one carries the setup's answer, the other holds the child until
// its write end closes. The destructor must close that end before it waits, or both would wait
// forever.
WaitingChild::WaitingChild(const std::function<bool()>& setup) {
    int ready[2], quit[2];
    if (pipe(ready) != 0) return;
    if (pipe(quit) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        close(quit[1]);
        char c = setup() ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        // The parent's end closes when it lets the child go.
        if (read(quit[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    // With this copy closed, a child that dies before reporting ends the read below.
    close(ready[1]);
    close(quit[0]);
    quit_ = quit[1];
    char c = 0;
    ready_ = pid_ > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
}

WaitingChild::~WaitingChild() {
    if (quit_ >= 0) close(quit_);
    if (pid_ <= 0) return;
    int status = 0;
    waitpid(pid_, &status, 0);
}

} // namespace testing_support
