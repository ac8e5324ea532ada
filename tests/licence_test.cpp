// SPDX-License-Identifier: GPL-3.0-or-later
// The licence: the GPL's text at the top of the tree, and its SPDX line in every
// source file the repository tracks, as the first line or right after a #! line.
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

const std::string spdx = "SPDX-License-Identifier: GPL-3.0-or-later";

std::string source() {
    const char* dir = std::getenv("ROOMWELL_SOURCE_DIR");
    EXPECT_NE(dir, nullptr) << "ROOMWELL_SOURCE_DIR is not set";
    return dir ? dir : "/nonexistent";
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The comment that starts a file's SPDX line: C++ or CMake and shell.
const char* commentFor(const std::string& path) {
    const auto ends = [&](const std::string& tail) {
        return path.size() >= tail.size() &&
               path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (ends(".cpp") || ends(".h")) return "//";
    if (ends("CMakeLists.txt") || ends(".cmake") || ends(".sh") || path == "run.sh" ||
        path == "test.sh" || path == ".ci/run" || ends(".bash-completion"))
        return "#";
    return nullptr;
}

} // namespace

TEST(Licence, TheTreeHoldsTheGplAsDebianShipsIt) {
    const std::string ours = read(source() + "/LICENSE");
    EXPECT_NE(
        ours.find("GNU GENERAL PUBLIC LICENSE\n                       Version 3, 29 June 2007"),
        std::string::npos);
    const std::string debian = read("/usr/share/common-licenses/GPL-3");
    if (!debian.empty()) {
        EXPECT_EQ(ours, debian);
    }
}

TEST(Licence, EveryTrackedSourceFileCarriesTheSpdxLine) {
    const testing_support::ProgramResult r = testing_support::runProgram(
        {.args = {"-C", source(), "ls-files"}, .program = "/usr/bin/git"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream files(r.out);
    int checked = 0;
    for (std::string path; std::getline(files, path);) {
        const char* comment = commentFor(path);
        if (!comment) continue;
        std::istringstream lines(read(source() + "/" + path));
        std::string first, second;
        std::getline(lines, first);
        std::getline(lines, second);
        const std::string line = std::string(comment) + " " + spdx;
        EXPECT_TRUE(first == line || (first.rfind("#!", 0) == 0 && second == line))
            << path << " starts with: " << first;
        ++checked;
    }
    EXPECT_GT(checked, 100) << r.out;
}
