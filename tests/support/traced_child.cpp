// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/traced_child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testing_support {

// Forks a child, runs a body in it under ptrace and calls a function at system call entries,
// before the call takes effect. The child asks to be traced and stops itself, the parent sets its
// options at that stop, and PTRACE_SYSCALL then moves it from stop to stop until it ends. text
// reads the child's memory, so it works only while the child is stopped, as it is during onEntry,
// and only on the tracing thread.
std::string SyscallEntry::text(uint64_t addr) const {
    std::string out;
    while (out.size() < 4096) {
        // A word of -1 is valid data, so only errno tells it from a failure, and it must be
        // cleared first.
        errno = 0;
        const long word =
            ptrace(PTRACE_PEEKDATA, pid, reinterpret_cast<void*>(addr + out.size()), nullptr);
        if (errno != 0) break;
        const char* bytes = reinterpret_cast<const char*>(&word);
        for (size_t i = 0; i < sizeof word; ++i) {
            if (!bytes[i]) return out;
            out += bytes[i];
        }
    }
    return out;
}

TracedRun runTraced(const std::function<int()>& body,
                    const std::function<void(const SyscallEntry&)>& onEntry) {
    TracedRun run;
    const pid_t pid = fork();
    if (pid < 0) {
        run.cannot = std::string("fork: ") + std::strerror(errno);
        return run;
    }
    if (pid == 0) {
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(125);
        alarm(60); // a child that never finishes dies of it, and the tracer sees that
        raise(SIGSTOP);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status)) {
        // Status 125 at this first wait comes from the refused PTRACE_TRACEME, because body runs
        // only after the stop.
        run.cannot = WIFEXITED(status) && WEXITSTATUS(status) == 125 ? "ptrace is not allowed here"
                                                                     : "the child did not stop";
        if (!WIFEXITED(status)) kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return run;
    }
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr,
               reinterpret_cast<void*>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)) != 0) {
        run.cannot = std::string("ptrace options: ") + std::strerror(errno);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return run;
    }
    // The signal to hand over on the next resume. Starting at 0 drops the SIGSTOP that the child
    // raised.
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal))) != 0)
            break;
        signal = 0;
        if (waitpid(pid, &status, 0) != pid) break;
        if (WIFEXITED(status)) {
            run.exitCode = WEXITSTATUS(status);
            return run;
        }
        if (WIFSIGNALED(status)) return run;
        if (!WIFSTOPPED(status)) continue;
        // PTRACE_O_TRACESYSGOOD marks system call stops with bit 0x80: SIGTRAP is 5, so they read
        // 133, while a real SIGTRAP stays 5 and is passed on.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            signal = WSTOPSIG(status); // the child's own signal goes on to it
            continue;
        }
        __ptrace_syscall_info info{};
        // A call normally stops the child twice, on entry and on exit; the exit stop is skipped
        // here.
        if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <=
                0 ||
            info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        SyscallEntry e{pid, info.entry.nr, {}};
        for (int i = 0; i < 6; ++i) e.args[i] = info.entry.args[i];
        onEntry(e);
    }
    // Reached when a resume or a wait failed, so that no stopped child is left behind.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return run;
}

} // namespace testing_support
