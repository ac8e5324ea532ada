// SPDX-License-Identifier: GPL-3.0-or-later
// Uninstalling: its refusals, its order of moves and what it counts.
#include "apps/uninstall.h"

#include "core/foundation.h"
#include "core/refusal.h"
#include "platform/fake.h"
#include "tests/apps/bundles.h"
#include "tests/support/child_report.h"
#include "tests/support/scratch.h"
#include "tests/support/tree_digest.h"
#include "tests/support/waiting_child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

using apps::InstalledApp;
using testing_support::makeBundle;
using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

using Fake = platform::FakeSystem;

// Only joins the path and creates nothing, so a test can also name an item that it expects to be
// gone.
std::string library(const std::string& rel) {
    return core::home() + "/Library/" + rel;
}

// Makes the folder with its missing parents and returns its path. A folder that already exists is
// no error.
std::string made(const std::string& rel) {
    const std::string p = library(rel);
    fs::create_directories(p);
    return p;
}

// Puts a real bundle on disk and describes it with the same identifier, so the two agree. Tests
// that need them to differ, or need no bundle at all, fill in the InstalledApp themselves.
InstalledApp appAt(const std::string& url, const std::string& id) {
    return InstalledApp{makeBundle(url, id), "App", id, 0, std::nullopt};
}

// Asks about the entry itself and does not follow a link. A dangling link therefore counts as
// there, which the link test below relies on once the link has moved.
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
    // The second row shows that the case of the identifier does not matter. The third app is both
    // Adobe's and running, and its expected text is Adobe's, so that check has to come before the
    // one for a running app. The last row runs twice, so any count above zero must refuse.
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
        // The second language can be tried on the same app only because the first refusal left the
        // bundle and its leftover in place.
        for (bool greek : {false, true}) {
            int calls = 0;
            const auto r = apps::uninstall(
                sys, app, [&](const std::string&) { ++calls; }, greek);
            ASSERT_FALSE(r) << c.id;
            ASSERT_FALSE(r);
            // A refusal is a different kind of error from a move that failed;
            // ABundleThatCannotMoveFailsAndLeavesTheLeftovers checks the opposite answer.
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
    // The process needs a moment before the system lists it. Without this wait the uninstall could
    // run too early, find nothing open and move the bundle.
    ASSERT_TRUE(testing_support::eventually([&] { return sys.runningCount(app.bundleID) > 0; }));
    const auto r = apps::uninstall(sys, app, {}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "It is open.");
    EXPECT_TRUE(there(app.url + "/Contents/MacOS/sleep"));
    EXPECT_TRUE(there(leftover));
}

// An app counts as open while a process of this user has its executable, an open
// descriptor or a mapped file inside the bundle: a script run by /bin/sh holds only
// its script open. Another user's process holding the bundle does not count.
TEST(Uninstall, AnAppIsOpenWhileAProcessOfThisUserHoldsAFileOfItsBundle) {
    struct Case {
        const char* what;
        std::function<bool(const std::string& bundle)> setup; // in the waiting child
        bool open;
    };
    // The descriptor is left open on purpose: the child holds it while it waits, and that is what
    // should make the app count as open. The result only tells whether the setup worked.
    auto openFile = [](const std::string& bundle) {
        return open((bundle + "/Contents/Resources/data.bin").c_str(), O_RDONLY | O_CLOEXEC) >= 0;
    };
    const Case cases[] = {
        {"a descriptor", openFile, true},
        {"a mapping with its descriptor closed",
         [](const std::string& bundle) {
             const int fd = open((bundle + "/Contents/Resources/data.bin").c_str(), O_RDONLY);
             // The file is 8192 bytes long, so a mapping of 4096 lies wholly inside it. A mapping
             // outlives the closing of its descriptor, so after the close below it alone ties the
             // process to the bundle.
             const bool ok =
                 fd >= 0 && mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
             if (fd >= 0) close(fd);
             return ok;
         },
         true},
        {"another user's descriptor",
         [openFile](const std::string& bundle) {
             // The file is opened first, while the child still has its first user. The group
             // changes before the user, because without root's user ID the process could no longer
             // change its group. Real, effective and saved IDs all change.
             return openFile(bundle) && setresgid(65534, 65534, 65534) == 0 &&
                    setresuid(65534, 65534, 65534) == 0;
         },
         false},
    };
    platform::HostSystem sys;
    for (const Case& c : cases) {
        Scratch s;
        const std::string id = "org.rwtest.Held";
        const InstalledApp app = appAt(s / "Held.app", id);
        testing_support::writeFile(app.url + "/Contents/Resources/data.bin", 8192);
        // Starts from zero, so a count seen later comes from the holder and not from something
        // left by an earlier row.
        ASSERT_EQ(sys.runningCount(id), 0) << c.what;
        {
            // The holder lives only in this block. It has to be gone before the check after the
            // block, which expects the count to be back at zero.
            testing_support::WaitingChild holder([&] { return c.setup(app.url); });
            // Becoming another user needs privilege, so the row that expects a closed app may be
            // passed over with a note. For the other rows a failed setup fails the test.
            if (!holder.ready() && !c.open) {
                std::cout << "[ note ] " << c.what << ": no other user to become here\n";
                continue;
            }
            ASSERT_TRUE(holder.ready()) << c.what;
            EXPECT_EQ(sys.runningCount(id) > 0, c.open) << c.what;
        }
        EXPECT_EQ(sys.runningCount(id), 0) << c.what;
    }

    Scratch s;
    const InstalledApp script = appAt(s / "Script.app", "org.rwtest.Script");
    const std::string run = script.url + "/Contents/MacOS/run";
    // The temporary stream is closed at the end of this statement. Linux refuses to execute a file
    // that is still open for writing, so a named stream kept open here would make the execl below
    // fail.
    std::ofstream(run) << "#!/bin/sh\nsleep 600\n";
    fs::permissions(run, fs::perms::owner_all);
    const std::string leftover = made("Logs/org.rwtest.Script");
    const uint64_t before = testing_support::treeDigest(s.path());
    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0); // its own group, so the shell's sleep ends with it
        execl(run.c_str(), "run", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit ends the child without running the exit handlers or
        // flushing the buffers it copied from the test process.
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The answer is kept and not asserted yet. A failed ASSERT returns at once, which would skip
    // the kill below and leave the shell sleeping for 600 seconds.
    const bool seen =
        testing_support::eventually([&] { return sys.runningCount("org.rwtest.Script") > 0; });
    const auto r = apps::uninstall(sys, script, {}, false);
    // A negative number signals the whole process group, so the shell and its sleep both end. The
    // child sets its group before execl, so the group exists once the script has been seen
    // running.
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    ASSERT_TRUE(seen) << "the script's shell never counted as the app running";
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().description, "It is open.");
    EXPECT_EQ(testing_support::treeDigest(s.path()), before);
    EXPECT_TRUE(there(leftover));
}

// A leftover folder with a live bind mount inside (an outside folder of the same
// file system) stays where it is and counts as one leftover not moved; the bundle
// and the other leftovers go, and the outside folder is unchanged. In a private
// mount namespace, so nothing stays mounted.
TEST(Uninstall, ALeftoverWithAVolumeMountedInsideStaysAndCounts) {
    Scratch s, outside;
    outside.file("data/photo.jpg", 3000);
    const uint64_t before = testing_support::treeDigest(outside.path());
    const std::string id = "com.example.Foo";
    const InstalledApp app = appAt(s / "Foo.app", id);
    // The mount point lies one level below the leftover: the item to move is Logs/com.example.Foo,
    // and the mount is on its subfolder "live".
    const std::string logs = made("Logs/" + id + "/live");
    const std::string caches = made("Caches/" + id);
    // The child answers in text: empty for success, "skip: " with a reason when the mount cannot
    // be set up, anything else for a failure. The parent turns that into the test's result.
    const std::string report = testing_support::inChild([&]() -> std::string {
        if (std::string why = testing_support::ownMountNamespace(); !why.empty())
            return "skip: " + why;
        if (mount((outside / "data").c_str(), logs.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("skip: ") + std::strerror(errno);
        platform::HostSystem sys;
        const auto r = apps::uninstall(sys, app, {}, false);
        if (!r) return "failed: " + r.error().description;
        if (r.value() != 1) return std::to_string(r.value()) + " leftovers not moved, not 1";
        // Seeing the photo under the leftover's path shows that the mount is still in place and
        // that the folder around it did not move.
        if (there(app.url) || there(caches) || !there(logs + "/photo.jpg"))
            return "the wrong items moved";
        return {};
    });
    // The mount exists only in the child's namespace, so here "live" is an empty folder and
    // removing it cannot reach the outside files. It runs before the skip, so it happens whichever
    // way the child ended.
    fs::remove_all(library("Logs/" + id));
    if (report.rfind("skip: ", 0) == 0) GTEST_SKIP() << "no private mount namespace: " << report;
    EXPECT_EQ(report, "");
    EXPECT_EQ(testing_support::treeDigest(outside.path()), before);
}

TEST(Uninstall, MovesTheBundleFirstThenTheLeftoversInTheirOrder) {
    Scratch s;
    Fake sys;
    const InstalledApp app = appAt(s / "Three.app", "org.rwtest.Three");
    // Made in another order than the fixed one.
    made("Preferences");
    const std::string prefs = library("Preferences/org.rwtest.Three.plist");
    std::ofstream(prefs) << "x";
    ASSERT_TRUE(there(prefs));
    const std::string logs = made("Logs/org.rwtest.Three");
    const std::string caches = made("Caches/org.rwtest.Three");
    // The name merely begins with the identifier. It must stay, so leftovers have to match the
    // whole name and not a prefix.
    const std::string similar = made("Caches/org.rwtest.Three-2");
    std::vector<std::string> moved;
    const auto r = apps::uninstall(sys, app, [&](const std::string& p) { moved.push_back(p); });
    ASSERT_TRUE(r);
    EXPECT_EQ(r.value(), 0);
    // An ASSERT, because the loop below indexes four entries. They are the bundle, then Caches,
    // Logs and Preferences, although the test made them as Preferences, Logs, Caches.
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
    // The path to delete at the next call of trash. Empty means that nothing is deleted.
    std::string doomed;
    platform::Result<std::string> trash(const std::string& path) override {
        // The exchange clears the field while handing over its old value, so the deletion happens
        // once. The first call is the one for the bundle, so the leftover is gone before its own
        // turn comes.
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
    // Both leftovers have this same name, so the check after it, that the one in Logs is gone from
    // its place, tells which of them moved.
    EXPECT_EQ(fs::path(moved[1]).filename(), "org.rwtest.Gone");
    EXPECT_FALSE(there(library("Logs/org.rwtest.Gone")));
}

TEST(Uninstall, ABundleThatCannotMoveFailsAndLeavesTheLeftovers) {
    Scratch s;
    Fake sys;
    // The path is given without making a bundle there, so the very first move has nothing to move.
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
    // Two registered copies share one identifier, so the leftovers still belong to the copy that
    // stays.
    sys.registered[twin.bundleID] = {twin.url, makeBundle(s / "Other/Twin.app", twin.bundleID)};
    const std::string shared = made("Caches/org.rwtest.Twin");
    // "a" names Library/Caches/a, "../x.y" would name Library/x.y.
    const InstalledApp single = appAt(s / "A.app", "a");
    const InstalledApp climbing{makeBundle(s / "Up.app", ""), "Up", "../x.y", 0, std::nullopt};
    // Both folders exist, so a move that follows either identifier would show up in the last
    // check.
    const std::string a = made("Caches/a"), up = made("x.y");
    for (const InstalledApp* app : {&twin, &single, &climbing}) {
        std::vector<std::string> moved;
        const auto r =
            apps::uninstall(sys, *app, [&](const std::string& p) { moved.push_back(p); });
        ASSERT_TRUE(r) << app->bundleID;
        // Leftovers passed over by rule are not failures: the count stays at 0 although some were
        // left behind.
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
    // What lies in the Trash is the link itself. Had the move followed it, the outside folder
    // would have gone and the last check would fail.
    EXPECT_TRUE(fs::is_symlink(moved[1]));
    EXPECT_FALSE(there(link));
    EXPECT_TRUE(there(precious));
}

} // namespace
