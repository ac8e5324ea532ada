// SPDX-License-Identifier: GPL-3.0-or-later
// --watch through the real binary: a departure while it runs gives its LEFT line,
// and the process ends by itself after 25 seconds with status 0.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <unistd.h>

using testing_support::Scratch;
using namespace watch_support;
using namespace std::chrono_literals;

TEST(WatchMode, PrintsDeparturesForTwentyFiveSecondsThenEnds) {
    Scratch home;
    Scratch s;
    const std::string root = s.dir("watched");
    s.file("watched/sub/say \"hi\".txt", 3);
    s.file("watched/back\\slash.md", 3);

    std::string text;
    std::optional<Clock::time_point> firstLine;
    testing_support::ProgramRun run{
        .args = {"--watch", root}, .home = home.path(), .env = {"LANGUAGE=en"}, .timeout = 60s};
    run.started = [&](pid_t pid) {
        // Ready once it watches both folders.
        ASSERT_TRUE(eventually([&] { return watched(root, pid) && watched(root + "/sub", pid); }));
        ASSERT_EQ(::unlink((root + "/sub/say \"hi\".txt").c_str()), 0);
        ASSERT_EQ(::unlink((root + "/back\\slash.md").c_str()), 0);
    };
    run.output = [&](std::string_view piece) {
        text.append(piece);
        if (!firstLine && text.find('\n') != std::string::npos) firstLine = Clock::now();
    };
    // Everything it prints, until it ends by itself (killed after a minute).
    const auto started = Clock::now();
    const testing_support::ProgramResult r = testing_support::runProgram(run);
    const auto ended = Clock::now();
    EXPECT_FALSE(r.timedOut) << "still running after a minute";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text, "LEFT [\"back\\\\slash.md\", \"say \\\"hi\\\".txt\"]\n");
    // The line came out while it ran, not at the end.
    ASSERT_TRUE(firstLine.has_value());
    EXPECT_LT(*firstLine - started, 20s);
    EXPECT_GE(ended - started, 25s);
}
