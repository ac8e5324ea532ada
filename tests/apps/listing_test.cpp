// SPDX-License-Identifier: GPL-3.0-or-later
// The --apps listing of the real program, in both languages.
#include "core/foundation.h"
#include "core/node.h"
#include "tests/apps/bundles.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using testing_support::makeBundle;
using testing_support::Scratch;

namespace {

// The lines about the scratch applications only: the machine's own /Applications
// is listed too, whatever it holds.
std::string ours(const std::string& out) {
    // A line is kept when a space comes right before org.rwtest., so the identifier has to follow
    // the size column; a com.apple.Notes line would be dropped here.
    std::istringstream in(out);
    std::string line, kept;
    while (std::getline(in, line))
        if (line.find(" org.rwtest.") != std::string::npos) kept += line + "\n";
    return kept;
}

TEST(AppsListing, PrintsSizeIdentifierNameAndLeftoverCountLargestFirst) {
    Scratch home;
    const std::string apps = home.dir("Applications");
    const std::string big = makeBundle(apps + "/Big.app", "org.rwtest.Big", 1300000);
    const std::string tool = makeBundle(apps + "/Vendor/Εργαλείο.app", "org.rwtest.Tool", 100000);
    // Two bundles share one identifier: both are listed, and the org.rwtest.Shared cache folder
    // made below counts for neither, hence 0 on both lines.
    const std::string shared1 = makeBundle(apps + "/Shared.app", "org.rwtest.Shared", 50000);
    const std::string shared2 = makeBundle(apps + "/Tools/Shared.app", "org.rwtest.Shared", 20000);
    // One folder deeper than the apps in Vendor and Tools, so no line is expected for it.
    makeBundle(apps + "/Vendor/Suite/Deep.app", "org.rwtest.Deep", 900000);
    makeBundle(apps + "/Notes.app", "com.apple.Notes", 900000);
    makeBundle(apps + "/Bad.app", "org.rwtest.Bad/..", 900000);
    // The link to Big.app must not add a second line for it.
    home.link("Applications/Alias.app", big);
    // Big's count of 3 is its Caches and Logs folders plus the Preferences plist; org.rwtest.Big-2
    // only starts the same and is not counted.
    for (const char* rel : {"Library/Caches/org.rwtest.Big", "Library/Logs/org.rwtest.Big",
                            "Library/Caches/org.rwtest.Big-2", "Library/Caches/org.rwtest.Shared"})
        home.dir(rel);
    home.file("Library/Preferences/org.rwtest.Big.plist", 10);

    for (bool greek : {false, true}) {
        // The size is scanned from the bundle on disk, then formatted by core::gb for the language
        // of this pass.
        auto line = [&](const std::string& url, const std::string& rest) {
            return core::gb(core::scan(url)->root().local, greek) + " " + rest + "\n";
        };
        const std::string want = line(big, "org.rwtest.Big Big leftovers: 3") +
                                 line(tool, "org.rwtest.Tool Εργαλείο leftovers: 0") +
                                 line(shared1, "org.rwtest.Shared Shared leftovers: 0") +
                                 line(shared2, "org.rwtest.Shared Shared leftovers: 0");
        const std::string out =
            testing_support::runRoomwell("--apps", home.path(), greek ? "el" : "en");
        EXPECT_EQ(ours(out), want) << (greek ? "el" : "en");
        // Without /Applications the unfiltered output must match too, which also rules out a line
        // for com.apple.Notes.
        if (!std::filesystem::exists("/Applications")) {
            EXPECT_EQ(out, want);
        }
    }
}

TEST(AppsListing, PrintsNothingForNoApplications) {
    Scratch home;
    home.dir("Applications");
    // Apps in /Applications would be printed as well, so empty output can be expected only without
    // that folder.
    if (std::filesystem::exists("/Applications"))
        GTEST_SKIP() << "this machine has applications of its own";
    EXPECT_EQ(testing_support::runRoomwell("--apps", home.path(), "en"), "");
}

} // namespace
