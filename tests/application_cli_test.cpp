// SPDX-License-Identifier: GPL-3.0-or-later
// The application mode started where there is no display: a clear message and a
// failing status, not an abort.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using testing_support::ProgramRun;
using testing_support::runProgram;

TEST(ApplicationMode, WithoutADisplayItSaysSoAndFails) {
    testing_support::Scratch home;
    struct Case {
        const char* language;
        const char* start;
    };
    const Case cases[] = {
        {"LANGUAGE=en", "roomwell: no graphical display"},
        {"LANGUAGE=el", "roomwell: δεν υπάρχει οθόνη γραφικών"},
    };
    for (const Case& c : cases) {
        ProgramRun run;
        run.home = home.path();
        run.cleanEnvironment = true;
        run.env = {c.language, "PATH=/usr/bin:/bin"};
        const auto result = runProgram(run);
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err.rfind(c.start, 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty());
    }
}

// The window is a loadable part beside the program: a program copied without it says
// so and fails, in any mode that needs it, while the command-line modes still run.
TEST(ApplicationMode, WithoutItsWindowPartItSaysSoAndFails) {
    testing_support::Scratch home, alone;
    const std::string program = alone.path() + "/roomwell";
    const char* built = std::getenv("ROOMWELL_BINARY");
    ASSERT_NE(built, nullptr);
    std::filesystem::copy_file(built, program);
    ProgramRun run;
    run.program = program;
    run.home = home.path();
    run.cleanEnvironment = true;
    run.env = {"LANGUAGE=en", "PATH=/usr/bin:/bin", "QT_QPA_PLATFORM=offscreen"};
    auto result = runProgram(run);
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.err.rfind("roomwell: the window cannot be started: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find("roomwell-window.so"), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty());

    run.args = {"--version"};
    result = runProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.rfind("roomwell ", 0), 0u) << result.out;
}
