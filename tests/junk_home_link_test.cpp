// SPDX-License-Identifier: GPL-3.0-or-later
// A home folder whose own path passes through a link: every home-relative entry
// is refused. A binary of its own, since the home folder is fixed on first use.
#include "cleanup/junk.h"
#include "core/foundation.h"
#include "platform/fake.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

using testing_support::scratchHome;

TEST(HomeThroughLink, EveryHomeEntryIsRefused) {
    testing_support::Scratch s;
    const std::string linkedHome = s.link("home", scratchHome());
    setenv("HOME", linkedHome.c_str(), 1);
    // The cache folder is then the home's own .cache, reached through the link too.
    unsetenv("XDG_CACHE_HOME");
    ASSERT_EQ(core::home(), linkedHome);
    std::vector<std::string> files;
    for (const char* rel : {".cache/pip/wheel.whl", "Library/Logs/Adobe/a.log",
                            ".npm/_cacache/index", "Library/Developer/Xcode/DerivedData/x.o"}) {
        files.push_back(scratchHome() + "/" + rel);
        testing_support::makeParents(files.back());
        std::ofstream(files.back()) << "data";
    }
    platform::FakeSystem sys;
    const auto cat = cleanup::catalogue(sys, false);
    ASSERT_EQ(cat.size(), 4u);
    for (const cleanup::Junk& j : cat) EXPECT_EQ(j.empty(sys, cat), 1) << j.name;
    for (const cleanup::Junk& j : cleanup::Junk::all(sys)) EXPECT_EQ(j.empty(sys), 1) << j.name;
    struct stat st {};
    for (const std::string& f : files) EXPECT_EQ(lstat(f.c_str(), &st), 0) << f;
}
