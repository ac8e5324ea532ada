// Runs a test binary with HOME pointing at a scratch folder laid out like a Mac
// home, so nothing a test does can reach the real user's files.
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace testing_support {
namespace {
Scratch* homeScratch = nullptr;
}
const std::string& scratchHome() { return homeScratch->path(); }
} // namespace testing_support

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing_support::Scratch home;
    testing_support::homeScratch = &home;
    for (const char* d : {"Library/Caches", "Library/Preferences",
                          "Library/Mobile Documents/com~apple~CloudDocs", "Applications",
                          "Downloads", "Documents"})
        home.dir(d);
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home.path() + "/.config").c_str(), 1);
    return RUN_ALL_TESTS();
}
