// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A child process traced call by call: the parent sees each system call the child
// makes as it enters the kernel and may act in that instant (mount something, swap
// a folder), so a race between two steps of the code under test is made every time
// instead of by luck.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace testing_support {

struct SyscallEntry {
    pid_t pid;
    uint64_t nr;
    uint64_t args[6];
    // The NUL-terminated string at addr in the child (at most 4096 bytes).
    std::string text(uint64_t addr) const;
};

struct TracedRun {
    int exitCode = -1;  // the child's exit status; -1 when it did not exit by itself
    std::string cannot; // why the child could not be traced here; empty when it was
};

// Forks; the child runs body and exits with what it returns. Every system call the
// child enters is shown to onEntry, in the parent, while the child waits. The child
// dies of an alarm after 60 s. Only the calling thread of the child is traced.
TracedRun runTraced(const std::function<int()>& body,
                    const std::function<void(const SyscallEntry&)>& onEntry);

} // namespace testing_support
