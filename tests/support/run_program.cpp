// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with a built-up environment, collects its standard output and error through two
// pipes, and reports how it ended. The environment is layered: the inherited or an empty one, then
// the home settings, then run.env, and last the removals. The raw pointers for posix_spawn are
// taken once it is final. After the spawn, one poll loop serves both pipes until they reach
// end-of-file or the time limit passes, and then the process is reaped.
extern char** environ;

namespace testing_support {

namespace {

// Sets NAME=value in `env`, in place of an earlier setting of the same name.
void put(std::vector<std::string>& env, const std::string& setting) {
    // The name keeps its '=', so "HOME=/a" gives "HOME=" and leaves HOMEPAGE alone. The setting
    // must contain one: without it the name is empty and matches the first entry.
    const std::string name = setting.substr(0, setting.find('=') + 1);
    for (std::string& e : env)
        if (e.compare(0, name.size(), name) == 0) {
            e = setting;
            return;
        }
    env.push_back(setting);
}

} // namespace

ProgramResult runProgram(const ProgramRun& run) {
    ProgramResult result;
    // posix_spawn does not search PATH, so this has to be a path, not a bare command name.
    const char* binary = run.program.empty() ? std::getenv("ROOMWELL_BINARY") : run.program.c_str();
    if (!binary) {
        ADD_FAILURE() << "ROOMWELL_BINARY is not set";
        return result;
    }
    std::vector<std::string> env;
    if (!run.cleanEnvironment)
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
    if (!run.home.empty())
        for (const std::string& s :
             {"HOME=" + run.home, "XDG_DATA_HOME=" + run.home + "/.local/share",
              "XDG_CONFIG_HOME=" + run.home + "/.config", "XDG_CACHE_HOME=" + run.home + "/.cache"})
            put(env, s);
    for (const std::string& s : run.env) put(env, s);
    for (const std::string& name : run.unset)
        std::erase_if(env, [&](const std::string& e) {
            return e.compare(0, name.size() + 1, name + "=") == 0;
        });
    // These arrays borrow the strings' own storage, so env and run.args must stay unchanged until
    // the spawn. Both arrays end in a null pointer.
    std::vector<char*> envp, argv{const_cast<char*>(binary)};
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (const std::string& a : run.args) argv.push_back(const_cast<char*>(a.c_str()));
    envp.push_back(nullptr);
    argv.push_back(nullptr);

    // Close-on-exec, so that no other child holds them open; dup2 clears it for the copies.
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    // A pipe whose reading end is closed before the program starts: every write fails.
    int unread[2] = {-1, -1};
    if (run.closedOutput && pipe2(unread, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    if (unread[0] >= 0) close(unread[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An outputFile wins over closedOutput. With either, standard output bypasses out[1], so
    // out[0] is at end-of-file once the parent closes its copy, and result.out stays empty.
    if (!run.outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, run.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, run.closedOutput ? unread[1] : out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    if (!run.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, binary, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go, or the reads below would not see end-of-file when the
    // program closes its own.
    if (unread[1] >= 0) close(unread[1]);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(rc);
        close(out[0]);
        close(err[0]);
        return result;
    }
    // Taken before started runs, so the time spent in that callback counts against the limit.
    const auto deadline = std::chrono::steady_clock::now() + run.timeout;
    if (run.started) run.started(pid);

    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    char buf[4096];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        for (pollfd& p : fds) {
            // End-of-file can show up as POLLHUP without POLLIN, so read is tried for that too. A
            // finished pipe has fd -1, which poll skips.
            if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(p.fd, buf, sizeof buf);
            if (n <= 0) {
                close(p.fd);
                p.fd = -1;
            } else if (&p == &fds[0]) {
                result.out.append(buf, size_t(n));
                if (run.output) run.output(std::string_view(buf, size_t(n)));
            } else {
                result.err.append(buf, size_t(n));
                if (run.errors) run.errors(std::string_view(buf, size_t(n)));
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) close(p.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    // The kill at the time limit shows as timedOut, not as signal. A crash by SIGSEGV gives signal
    // 11 and leaves status at -1.
    if (WIFSIGNALED(status) && !result.timedOut) result.signal = WTERMSIG(status);
    return result;
}

} // namespace testing_support
