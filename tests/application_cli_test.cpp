// SPDX-License-Identifier: GPL-3.0-or-later
// The application mode started where there is no display: a clear message and a
// failing status, not an abort.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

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
