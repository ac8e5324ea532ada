// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Application bundles for tests: a folder with Contents/Info.plist, and a real
// process started from an executable inside one.

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

// Makes path/Contents/Info.plist declaring id (none when id is empty) and a file of
// payload bytes in Contents/MacOS; returns path.
std::string makeBundle(const std::string& path, const std::string& id, int64_t payload = 0);

// A copy of /bin/sleep inside bundle/Contents/MacOS, running until destroyed.
class RunningApp {
public:
    explicit RunningApp(const std::string& bundle);
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Polls until done() holds, for at most 20 seconds.
bool eventually(const std::function<bool()>& done);

// Empties a folder of the scratch HOME, keeping the folder.
void clearFolder(const std::string& dir);

} // namespace testing_support

namespace testing_support {

// Runs the real roomwell binary (env ROOMWELL_BINARY) with one option, HOME, TMPDIR
// and the XDG folders in home, and the given LANGUAGE; extra settings ("NAME=value")
// take precedence. Its standard output; an exit status other than `status` throws.
std::string runRoomwell(const std::string& option, const std::string& home,
                        const std::string& language, const std::vector<std::string>& extra = {},
                        int status = 0);

} // namespace testing_support
