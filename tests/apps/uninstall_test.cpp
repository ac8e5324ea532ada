// SPDX-License-Identifier: GPL-3.0-or-later
// Uninstalling: its refusals, its order of moves and what it counts.
#include "apps/uninstall.h"

#include "core/foundation.h"
#include "core/refusal.h"
#include "platform/fake.h"
#include "tests/apps/bundles.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using apps::InstalledApp;
using testing_support::makeBundle;
using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

using Fake = platform::FakeSystem;

std::string library(const std::string& rel) {
    return core::home() + "/Library/" + rel;
}

std::string made(const std::string& rel) {
    const std::string p = library(rel);
    fs::create_directories(p);
    return p;
}

InstalledApp appAt(const std::string& url, const std::string& id) {
    return InstalledApp{makeBundle(url, id), "App", id, 0, std::nullopt};
}

bool there(const std::string& p) {
    return fs::exists(fs::symlink_status(p));
}

TEST(Uninstall, RefusesOwnUninstallersThenRunningAppsAndMovesNothing) {
    Scratch s;
    Fake sys;
    struct Case {
        std::string id;
        int running;
        const char* en;
        const char* el;
    };
    const char* adobeEn = "Use Adobe\u2019s uninstaller.";
    const char* adobeEl = "Χρησιμοποίησε το πρόγραμμα απεγκατάστασης της Adobe.";
    const Case cases[] = {
        {"com.adobe.Tool", 0, adobeEn, adobeEl},
        {"COM.Adobe.Tool", 0, adobeEn, adobeEl},
        {"com.adobe.Busy", 1, adobeEn, adobeEl}, // the first refusal wins
        {"org.rwtest.Busy", 2, "It is open.", "Είναι ανοιχτή."},
    };
    for (const Case& c : cases) {
        sys.running[c.id] = c.running;
        const InstalledApp app = appAt(s / (c.id + ".app"), c.id);
        const std::string leftover = made("Caches/" + c.id);
        for (bool greek : {false, true}) {
            int calls = 0;
            const auto r = apps::uninstall(
                sys, app, [&](const std::string&) { ++calls; }, greek);
            ASSERT_FALSE(r) << c.id;
            ASSERT_FALSE(r);
            EXPECT_TRUE(core::isRefusal(r.error()));
            EXPECT_EQ(r.error().description, greek ? c.el : c.en) << c.id;
            EXPECT_EQ(calls, 0);
        }
        EXPECT_TRUE(there(app.url));
        EXPECT_TRUE(there(leftover));
        // Without a language given, the interface's (English here).
        EXPECT_EQ(apps::uninstall(sys, app).error().description, c.en);
    }
}

TEST(Uninstall, RefusesAnAppThatReallyRuns) {
    Scratch s;
    platform::HostSystem sys;
    const InstalledApp app = appAt(s / "Open.app", "org.rwtest.Open");
    const std::string leftover = made("Caches/org.rwtest.Open");
    testing_support::RunningApp proc(app.url);
    ASSERT_TRUE(testing_support::eventually([&] { return sys.runningCount(app.bundleID) > 0; }));
    const auto r = apps::uninstall(sys, app, {}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "It is open.");
    EXPECT_TRUE(there(app.url + "/Contents/MacOS/sleep"));
    EXPECT_TRUE(there(leftover));
}

TEST(Uninstall, MovesTheBundleFirstThenTheLeftoversInTheirOrder) {
    Scratch s;
    Fake sys;
    const InstalledApp app = appAt(s / "Three.app", "org.rwtest.Three");
    // Made in another order than the fixed one.
    const std::string prefs = library("Preferences/org.rwtest.Three.plist");
    std::ofstream(prefs) << "x";
    const std::string logs = made("Logs/org.rwtest.Three");
    const std::string caches = made("Caches/org.rwtest.Three");
    const std::string similar = made("Caches/org.rwtest.Three-2");
    std::vector<std::string> moved;
    const auto r = apps::uninstall(sys, app, [&](const std::string& p) { moved.push_back(p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 0);
    ASSERT_EQ(moved.size(), 4u);
    // Each reported item is the one moved: its Trash record names where it was.
    const std::string origins[] = {app.url, caches, logs, prefs};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(fs::path(moved[i]).parent_path(), sys.trashFolder());
        EXPECT_TRUE(there(moved[i]));
        EXPECT_EQ(sys.trashOrigin(moved[i]), std::optional<std::string>(origins[i]));
    }
    EXPECT_TRUE(there(moved[0] + "/Contents/Info.plist"));
    for (const std::string& p : {app.url, caches, logs, prefs}) EXPECT_FALSE(there(p)) << p;
    EXPECT_TRUE(there(similar));
    // No callback: the same moves, nobody told.
    const InstalledApp again = appAt(s / "Again.app", "org.rwtest.Again");
    made("Caches/org.rwtest.Again");
    const auto quiet = apps::uninstall(sys, again);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet.value(), 0);
    EXPECT_FALSE(there(library("Caches/org.rwtest.Again")));
}

// The leftovers are taken before the bundle moves; one that goes meanwhile fails.
class Vanishing : public Fake {
public:
    std::string doomed;
    platform::Result<std::string> trash(const std::string& path) override {
        if (!doomed.empty()) fs::remove_all(std::exchange(doomed, {}));
        return Fake::trash(path);
    }
};

TEST(Uninstall, ALeftoverThatVanishesCountsAsOneFailure) {
    Scratch s;
    Vanishing sys;
    const InstalledApp app = appAt(s / "Gone.app", "org.rwtest.Gone");
    sys.doomed = made("Caches/org.rwtest.Gone");
    made("Logs/org.rwtest.Gone");
    std::vector<std::string> moved;
    const auto r = apps::uninstall(sys, app, [&](const std::string& p) { moved.push_back(p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 1);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(fs::path(moved[1]).filename(), "org.rwtest.Gone");
    EXPECT_FALSE(there(library("Logs/org.rwtest.Gone")));
}

TEST(Uninstall, ABundleThatCannotMoveFailsAndLeavesTheLeftovers) {
    Scratch s;
    Fake sys;
    const InstalledApp app{s / "Missing.app", "Missing", "org.rwtest.Missing", 0, std::nullopt};
    const std::string leftover = made("Caches/org.rwtest.Missing");
    int calls = 0;
    const auto r = apps::uninstall(sys, app, [&](const std::string&) { ++calls; });
    ASSERT_FALSE(r);
    ASSERT_FALSE(r);
    EXPECT_FALSE(core::isRefusal(r.error()));
    EXPECT_FALSE(r.error().description.empty());
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(there(leftover));
}

TEST(Uninstall, OnlyTheBundleMovesWhenAnotherCopyExistsOrTheIdentifierIsUnsafe) {
    Scratch s;
    Fake sys;
    const InstalledApp twin = appAt(s / "Twin.app", "org.rwtest.Twin");
    sys.registered[twin.bundleID] = {twin.url, makeBundle(s / "Other/Twin.app", twin.bundleID)};
    const std::string shared = made("Caches/org.rwtest.Twin");
    // "a" names Library/Caches/a, "../x.y" would name Library/x.y.
    const InstalledApp single = appAt(s / "A.app", "a");
    const InstalledApp climbing{makeBundle(s / "Up.app", ""), "Up", "../x.y", 0, std::nullopt};
    const std::string a = made("Caches/a"), up = made("x.y");
    for (const InstalledApp* app : {&twin, &single, &climbing}) {
        std::vector<std::string> moved;
        const auto r =
            apps::uninstall(sys, *app, [&](const std::string& p) { moved.push_back(p); });
        ASSERT_TRUE(r) << app->bundleID;
        EXPECT_EQ(r.value(), 0);
        EXPECT_EQ(moved.size(), 1u);
        EXPECT_FALSE(there(app->url));
    }
    for (const std::string& p : {shared, a, up}) EXPECT_TRUE(there(p)) << p;
}

TEST(Uninstall, ALeftoverThatIsALinkGoesWithoutWhatItPointsTo) {
    Scratch s, outside;
    Fake sys;
    const std::string precious = outside.file("keep/data.txt", 100);
    const InstalledApp app = appAt(s / "Linker.app", "org.rwtest.Linker");
    const std::string link = library("Caches/org.rwtest.Linker");
    fs::create_symlink(outside / "keep", link);
    std::vector<std::string> moved;
    const auto r = apps::uninstall(sys, app, [&](const std::string& p) { moved.push_back(p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 0);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(fs::is_symlink(moved[1]));
    EXPECT_FALSE(there(link));
    EXPECT_TRUE(there(precious));
}

} // namespace
