// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/apps/bundles.h"

#include "platform/plist.h"
#include "tests/support/run_program.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

std::string makeBundle(const std::string& path, const std::string& id, int64_t payload) {
    fs::create_directories(path + "/Contents/MacOS");
    // An empty id writes no Info.plist, which gives a test a bundle without an identifier.
    if (!id.empty()) {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(id.c_str()));
        plist_dict_set_item(dict, "CFBundlePackageType", plist_new_string("APPL"));
        const bool ok = platform::writePlistAtomically(path + "/Contents/Info.plist", dict);
        // The dictionary owns the strings put in it, so this frees them too. It comes before the
        // throw so that a failed write leaks nothing.
        plist_free(dict);
        if (!ok) throw std::runtime_error("cannot write the Info.plist of " + path);
    }
    if (payload > 0) {
        std::ofstream out(path + "/Contents/MacOS/payload", std::ios::binary);
        out << std::string(size_t(payload), 'x');
        // Flushing here makes a failed write, such as on a full disk, show as an error. Left to
        // the destructor it would pass unnoticed.
        if (!out.flush()) throw std::runtime_error("cannot write the payload of " + path);
    }
    return path;
}

RunningApp::RunningApp(const std::string& bundle) {
    const std::string exe = bundle + "/Contents/MacOS/sleep";
    fs::create_directories(bundle + "/Contents/MacOS");
    // A second process of the same bundle shares the executable (busy, not rewritten).
    if (!fs::exists(exe)) {
        fs::copy_file("/bin/sleep", exe);
        fs::permissions(exe, fs::perms::owner_all);
    }
    char arg0[] = "sleep", arg1[] = "600";
    char* argv[] = {arg0, arg1, nullptr};
    // The process runs from the copy inside the bundle, so its executable path lies in the bundle
    // although its first argument is just "sleep".
    if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + exe);
}

RunningApp::~RunningApp() {
    // kill with -1 would signal every process this user may signal, so an unset pid must not reach
    // it.
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaps the child. Without this it would stay in the process table as a zombie after the
    // object is gone.
    waitpid(pid_, &status, 0);
}

bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The condition is tested before the clock, so done() runs at least once. A slow call to it is
    // not interrupted.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void clearFolder(const std::string& dir) {
    std::error_code ec;
    // A folder that is missing or cannot be opened gives an empty range and no exception.
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
}

} // namespace testing_support

namespace testing_support {

std::string runRoomwell(const std::string& option, const std::string& home,
                        const std::string& language, const std::vector<std::string>& extra,
                        int status) {
    ProgramRun run{
        .args = {option},
        .home = home,
        .env = {"TMPDIR=" + home, "LANGUAGE=" + language, "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
        .cleanEnvironment = true};
    // An extra variable takes the place of one of the same name.
    for (const std::string& e : extra) {
        // The name keeps its '=', so "LANG=C" replaces only LANG and leaves LANGUAGE alone. Each
        // extra setting must therefore contain one.
        const std::string name = e.substr(0, e.find('=') + 1);
        std::erase_if(run.env, [&](const std::string& v) { return v.rfind(name, 0) == 0; });
        run.env.push_back(e);
    }
    const ProgramResult r = runProgram(run);
    if (r.status != status)
        throw std::runtime_error(option + " ended with status " + std::to_string(r.status) +
                                 ", not " + std::to_string(status) + ": " + r.err);
    return r.out;
}

} // namespace testing_support
