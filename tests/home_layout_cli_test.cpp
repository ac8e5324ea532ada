// SPDX-License-Identifier: GPL-3.0-or-later
// Every command-line mode of the real binary on a home laid out as this host lays
// one out: none of them makes a Library folder in a home that has none.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <sys/stat.h>

using testing_support::Scratch;

TEST(HomeLayout, NoModeMakesALibraryFolder) {
    const std::vector<std::vector<std::string>> modes = {
        {"--plan"},
        {"--clean"},
        {"--plan", "--grace", "60"},
        {"--clean", "--limit", "1"},
        {"--watch", "@/Downloads"},
        {"--selftest"},
        {"--large"},
        {"--apps"},
        {"--info"},
        {"--junk"},
    };
    struct Run {
        std::string mode;
        std::unique_ptr<Scratch> home;
        std::future<testing_support::ProgramResult> result;
    };
    std::vector<Run> runs;
    // All at once: --watch alone lasts 25 seconds.
    for (std::vector<std::string> args : modes) {
        auto home = std::make_unique<Scratch>();
        for (const char* d : {".config", ".local/share", "Applications", "Downloads"}) home->dir(d);
        home->file(".cache/pip/http/a", 5000);
        home->file(".cache/google-chrome/Default/Cache/data_1", 5000);
        home->file(".npm/_cacache/index", 5000);
        const std::string path = home->path();
        std::string mode;
        for (std::string& a : args) {
            mode += (mode.empty() ? "" : " ") + a;
            if (a[0] == '@') a = path + a.substr(1); // "@" is the home
        }
        runs.push_back({mode, std::move(home), std::async(std::launch::async, [args, path] {
                            // The temporary folder is the home too, so the self-check's
                            // scratch folder is looked at with the rest.
                            return testing_support::runProgram(
                                {.args = args,
                                 .home = path,
                                 .env = {"TMPDIR=" + path, "LANGUAGE=en", "LC_ALL=C.UTF-8",
                                         "PATH=/usr/bin:/bin"},
                                 .cleanEnvironment = true,
                                 .timeout = std::chrono::seconds(90)});
                        })});
    }
    for (Run& r : runs) {
        const testing_support::ProgramResult result = r.result.get();
        EXPECT_EQ(result.status, 0) << r.mode << ": " << result.err;
        struct stat st {};
        EXPECT_NE(lstat((r.home->path() + "/Library").c_str(), &st), 0) << r.mode;
        EXPECT_NE(lstat((r.home->path() + "/app.roomwell.Roomwell-selftest").c_str(), &st), 0)
            << r.mode;
    }
}
