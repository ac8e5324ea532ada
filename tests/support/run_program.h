// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Runs the real roomwell binary (env ROOMWELL_BINARY), or another program, for the
// command-line and application tests: arguments, a scratch HOME, extra environment,
// a time limit, where its output goes, and its standard output, standard error and
// exit status.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace testing_support {

struct ProgramRun {
    std::vector<std::string> args{}; // after the program's own path
    // The program to run; empty: ROOMWELL_BINARY.
    std::string program{};
    // When not empty: HOME, and XDG_DATA_HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME below it.
    std::string home{};
    // "NAME=value" settings; they win over this process's and over those of `home`.
    std::vector<std::string> env{};
    // The working folder it starts in, when not empty.
    std::string cwd{};
    // Names taken out of the environment after all of the above.
    std::vector<std::string> unset{};
    // Starts from an empty environment instead of this process's.
    bool cleanEnvironment = false;
    // Killed when still running after this long.
    std::chrono::milliseconds timeout{60000};
    // Called once it runs, with its process id; the run goes on when it returns
    // (output is read after that, so it must not wait for much of it).
    std::function<void(pid_t)> started{};
    // Each piece of standard output as it arrives.
    std::function<void(std::string_view)> output{};
    // Each piece of standard error as it arrives.
    std::function<void(std::string_view)> errors{};
    // Where standard output goes instead of a pipe to the test: a file opened for
    // writing (such as /dev/full), or, with `closedOutput`, a pipe nobody reads.
    std::string outputFile{};
    bool closedOutput = false;
};

struct ProgramResult {
    std::string out, err;
    int status = -1; // exit status; -1 when it did not exit by itself
    int signal = 0;  // the signal that ended it, if one did
    bool timedOut = false;
};

// Runs it to the end (or the time limit). A missing ROOMWELL_BINARY or a failed
// start is a test failure and gives status -1.
[[nodiscard]] ProgramResult runProgram(const ProgramRun& run);

} // namespace testing_support
