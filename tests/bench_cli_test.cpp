// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark programs refuse what they do not know before they write anything,
// and keep to a scratch folder of their own.
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using testing_support::ProgramResult;
using testing_support::runProgram;

namespace {

// An unset variable is reported with EXPECT, since an ASSERT cannot be used in a function that
// returns a value. The fallback folder then keeps a null pointer out of the string.
std::string bench(const std::string& name) {
    const char* dir = std::getenv("ROOMWELL_BENCH_DIR");
    EXPECT_NE(dir, nullptr) << "ROOMWELL_BENCH_DIR is not set";
    return std::string(dir ? dir : "/nonexistent") + "/" + name;
}

} // namespace

TEST(Benchmarks, RefuseWhatTheyDoNotKnowBeforeWritingAnything) {
    testing_support::Scratch s;
    const std::string fresh = s / "fresh"; // must still not exist afterwards
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* says;
    };
    // In the rows with a fresh folder that valid option comes first, so a program that acted on
    // its arguments while still reading them would already have made the folder. "0" is a number
    // but below the minimum, and "--files" as the last argument has no value to take.
    const Case cases[] = {
        {"bench_model", {"--help"}, "unknown option --help"},
        {"bench_model", {"--home", fresh, "--bogus", "1"}, "unknown option --bogus"},
        {"bench_model", {"--home", fresh, "--files", "3e5"}, "'--files 3e5' is not a number"},
        {"bench_model", {"--home", fresh, "--files", "0"}, "of at least 1"},
        {"bench_model", {"--home", fresh, "--open-check", "none"}, "host or table"},
        {"bench_model", {"--home", fresh, "--files"}, "--files needs a value"},
        {"bench_empty", {"--dir", fresh, "-h"}, "unexpected argument -h"},
        {"bench_empty", {"--dir", fresh, "--reps", "x"}, "is not a number"},
        {"bench_scan", {"--dir", fresh, "--help"}, "unknown option --help"},
        {"bench_open", {"--dir", fresh, "--file", "5"}, "unknown option --file"},
        {"bench_watch", {"--help"}, "unknown option --help"},
        {"bench_watch", {"100", "10", "2", "0", "5"}, "unexpected argument 5"},
        {"bench_cloud_view", {"lots"}, "'lots' is not a number"},
        {"bench_section_views", {"--help"}, "unknown option --help"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = runProgram({.args = c.args, .program = bench(c.program)});
        // The message uses the last argument, so each row needs at least one.
        EXPECT_EQ(r.status, 2) << c.program << " " << c.args.back();
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.program << ": " << r.err;
        EXPECT_NE(r.err.find("usage: "), std::string::npos) << r.err;
        // The complaint and the usage text both belong on the error stream; standard output stays
        // empty.
        EXPECT_EQ(r.out, "");
        // All rows share this one path, so a folder made by one program would fail the rows after
        // it as well.
        EXPECT_FALSE(std::filesystem::exists(fresh)) << c.program;
    }
}

// A folder that holds something and is no benchmark's scratch folder is not used:
// nothing in it is written over or removed.
TEST(Benchmarks, LeaveAFolderAloneThatIsNotTheirScratchFolder) {
    testing_support::Scratch s;
    const std::string precious = s.file("mine/cache/keep.txt", 10);
    s.file("mine/checked/keep.txt", 10);
    // The arguments themselves are valid and ask for a single repetition, which leaves the content
    // of the folder as the reason to refuse.
    for (const char* program : {"bench_empty", "bench_open", "bench_scan"}) {
        const ProgramResult r =
            runProgram({.args = {"--dir", s / "mine", "--reps", "1"}, .program = bench(program)});
        EXPECT_EQ(r.status, 2) << program << r.out << r.err;
        EXPECT_NE(r.err.find("is no benchmark scratch folder"), std::string::npos) << r.err;
        EXPECT_TRUE(std::filesystem::exists(precious)) << program;
        EXPECT_TRUE(std::filesystem::exists(s / "mine/checked/keep.txt")) << program;
    }
    // This program takes its folder as --home and not as --dir, so it cannot join the loop. Only
    // its status and the surviving file are checked.
    const ProgramResult r = runProgram(
        {.args = {"--home", s / "mine", "--files", "10"}, .program = bench("bench_model")});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(std::filesystem::exists(precious));
}
