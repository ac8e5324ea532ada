// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child process that sets itself up (opens a file, changes its root, ...) and then
// waits, holding whatever it made, until the parent lets it go.

#include <functional>
#include <sys/types.h>

namespace testing_support {

class WaitingChild {
public:
    // Forks; the child runs setup (true when it succeeded), reports, and waits until
    // this object is destroyed. Only async-signal-safe work belongs in setup.
    explicit WaitingChild(const std::function<bool()>& setup);
    ~WaitingChild();
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;
    // The child runs and its setup succeeded.
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int quit_ = -1;
    bool ready_ = false;
};

} // namespace testing_support
