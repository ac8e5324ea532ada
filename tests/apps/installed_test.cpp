// SPDX-License-Identifier: GPL-3.0-or-later
// The application inventory, its safe identifiers and the leftovers rule, over
// real bundles in scratch folders.
#include "apps/installed.h"

#include "core/foundation.h"
#include "core/node.h"
#include "platform/fake.h"
#include "platform/plist.h"
#include "tests/apps/bundles.h"
#include "tests/support/scratch.h"
#include "tests/support/waiting_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Exercises how application bundles are read and listed, which files in the home Library count as
// an application's leftovers, and when an application counts as running. Most tests write a bundle
// or Library entry to disk, then put questions to an InstalledApp through a system object: the
// fake one when the test itself states the registered copies, the host one when folders or
// processes must really be searched. The Linux build tests start real processes or sandboxes
// instead. Tests share the home's Applications and Library folders, so each uses identifiers of
// its own.
extern char** environ;

using apps::InstalledApp;
using testing_support::makeBundle;
using testing_support::Scratch;

namespace {

using Fake = platform::FakeSystem;
using Host = platform::HostSystem;

// Gives plain string joining without any normalising, so a trailing "/" in rel survives, which
// put() relies on to tell a folder from a file.
std::string library(const std::string& rel) {
    return core::home() + "/Library/" + rel;
}
std::string homeApps() {
    return core::home() + "/Applications";
}

// Something at a path of the scratch HOME's Library: a file, or a folder when the
// name ends in "/".
void put(const std::string& rel) {
    const std::string p = library(rel);
    if (p.back() == '/') {
        std::filesystem::create_directories(p);
    } else {
        // An ofstream creates the file but not the folders above it, so the parents have to come
        // first.
        testing_support::makeParents(p);
        std::ofstream(p) << "x";
    }
}

std::vector<std::string> ids(const std::vector<InstalledApp>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.bundleID);
    return out;
}

// Each test starts with an empty ~/Applications.
class Apps : public testing::Test {
protected:
    // Emptying before the test as well as after it covers a previous run that ended before its
    // TearDown. Only ~/Applications is emptied: what put() leaves in Library stays, so a new test
    // must pick an identifier that no other test uses there.
    void SetUp() override { testing_support::clearFolder(homeApps()); }
    void TearDown() override { testing_support::clearFolder(homeApps()); }
};

TEST(SafeID, AcceptsOnlyDotSeparatedComponentsOfAsciiWordCharacters) {
    struct Case {
        const char* text;
        bool safe;
    };
    // At least two components are needed, so "a" fails and "a.b" passes, and none may be empty. A
    // component may start with a digit or consist of hyphens and underscores alone, as "A_1.-_-.9"
    // shows. The slash and ".." cases matter most, since the identifier becomes part of paths
    // under Library.
    const Case cases[] = {
        {"", false},
        {"..", false},
        {"a", false},
        {"../x.y", false},
        {"a/b.c", false},
        {"com.", false},
        {".com.x", false},
        {"com..x", false},
        {"com.x.", false},
        {"com.x ", false},
        {" com.x", false},
        {"com.x\n", false},
        {"com.\nx", false},
        {"com.ex ample", false},
        {"com.exämple.App", false},
        {"com.x/..", false},
        {"~.x", false},
        {"com.x*", false},
        {"com.example.App-2", true},
        {"a.b", true},
        {"A_1.-_-.9", true},
        {"org.rwtest.Tool", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstalledApp::safeID(c.text), c.safe) << '"' << c.text << '"';
    // An embedded NUL ends nothing early.
    EXPECT_FALSE(InstalledApp::safeID(std::string_view("com.x\0y", 7)));
}

TEST_F(Apps, ReadKeepsOnlyBundlesOfOthersWithSafeIdentifiers) {
    Scratch s;
    Fake sys;
    struct Case {
        std::string id;
        bool listed;
    };
    // The com.apple prefix is refused in any case but only as a whole component, so
    // com.applesauce.Tool stays listed. The app.roomwell.Roomwell identifier is compared with its
    // case, so a capital A is enough to be listed.
    const Case cases[] = {
        {"org.rwtest.Read", true},
        {"com.apple.Safari", false},
        {"COM.APPLE.Tool", false},
        {"app.roomwell.Roomwell", false},
        {"App.roomwell.Roomwell", true},
        {"../x.y", false},
        {"a", false},
        {"", false},
        {"com.applesauce.Tool", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Folders are numbered, B0.app, B1.app and so on, because identifiers such as "../x.y" or
        // "" could not serve as folder names.
        const std::string url = makeBundle(s / ("B" + std::to_string(n++) + ".app"), c.id);
        EXPECT_EQ(InstalledApp::read(sys, url).has_value(), c.listed) << c.id;
    }
    // An identifier that is not a text is no identifier.
    const std::string odd = makeBundle(s / "Odd.app", "");
    // The new Info.plist replaces the one makeBundle wrote. Setting an item hands the number node
    // to the dictionary, so the single plist_free of the dictionary releases both.
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_uint(7));
    ASSERT_TRUE(platform::writePlistAtomically(odd + "/Contents/Info.plist", dict));
    plist_free(dict);
    EXPECT_FALSE(InstalledApp::read(sys, odd));
    // Nor does a folder without Info.plist, a broken one, or a missing path count.
    std::filesystem::create_directories(s / "Bare.app/Contents");
    EXPECT_FALSE(InstalledApp::read(sys, s / "Bare.app"));
    // The same folder goes from having no Info.plist to having one cut off in the middle of a key,
    // so this must follow the check of the bare folder.
    std::ofstream(s / "Bare.app/Contents/Info.plist") << "<plist><dict><key>";
    EXPECT_FALSE(InstalledApp::read(sys, s / "Bare.app"));
    EXPECT_FALSE(InstalledApp::read(sys, s / "Missing.app"));
}

TEST_F(Apps, ReadFillsTheRecordFromTheBundle) {
    Scratch s;
    Fake sys;
    // The dot inside the name shows that only the final .app is taken off: My.Tool.app becomes
    // "My.Tool", not "My".
    const std::string url = makeBundle(s / "My.Tool.app", "org.rwtest.MyTool", 50000);
    const auto app = InstalledApp::read(sys, url);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->url, url);
    EXPECT_EQ(app->id(), url);
    EXPECT_EQ(app->name, "My.Tool");
    EXPECT_EQ(app->bundleID, "org.rwtest.MyTool");
    // The size must agree with what a scan of the bundle reports. The 50000 given to makeBundle is
    // only a lower bound, as the bundle also holds its Info.plist.
    EXPECT_EQ(app->size, core::scan(url)->root().local);
    EXPECT_GE(app->size, 50000);
    // Never opened: no last use, still a record.
    EXPECT_FALSE(app->used);
}

TEST_F(Apps, InventoryLooksOneSubfolderDeepSkipsLinksAndSortsBySize) {
    Scratch first, second;
    Fake sys;
    makeBundle(first / "Small.app", "org.rwtest.Small", 10000);
    makeBundle(first / "Vendor/Big.app", "org.rwtest.Big", 300000);
    // Bundles that must stay out are made larger than Big's 300000, so one that slipped in would
    // head the sorted list. This one lies two folders down; the others fail by an Apple
    // identifier, an upper-case extension or no extension.
    makeBundle(first / "Vendor/Suite/Deep.app", "org.rwtest.Deep", 500000);
    makeBundle(first / "Apple.app", "com.apple.Notes", 400000);
    makeBundle(first / "Lower.APP", "org.rwtest.Upper", 400000);
    makeBundle(first / "Plain", "org.rwtest.Plain", 400000);
    // Both links lead to Big.app, one directly and one through its parent folder. Following either
    // would list Big twice.
    first.link("Alias.app", first / "Vendor/Big.app");
    first.link("Linked", first / "Vendor");
    first.file("Note.txt", 10);
    makeBundle(second / "Twin.app", "org.rwtest.Twin", 10000);
    makeBundle(second / "Mid.app", "org.rwtest.Mid", 100000);
    const std::string a = first.path(), b = second.path();
    // The last folder does not exist; it must add nothing and must not spoil the results of the
    // other two.
    const auto list = InstalledApp::all(sys, {a, b, a + "/no-such-folder"});
    ASSERT_EQ(ids(list), (std::vector<std::string>{"org.rwtest.Big", "org.rwtest.Mid",
                                                   "org.rwtest.Small", "org.rwtest.Twin"}));
    // Equal sizes keep the gathering order: the first folder's before the second's.
    EXPECT_EQ(list[2].size, list[3].size);
    EXPECT_EQ(list[0].url, a + "/Vendor/Big.app");
    EXPECT_EQ(list[0].name, "Big");
}

TEST_F(Apps, DefaultFoldersAreTheSystemsThenTheHomeApplications) {
    EXPECT_EQ(InstalledApp::folders(), (std::vector<std::string>{"/Applications", homeApps()}));
    Fake sys;
    makeBundle(homeApps() + "/Mine.app", "org.rwtest.Mine", 1000);
    const auto list = InstalledApp::all(sys);
    EXPECT_NE(std::find(ids(list).begin(), ids(list).end(), "org.rwtest.Mine"), ids(list).end());
}

TEST_F(Apps, LeftoversAreTheNineNamesOfTheWholeIdentifierInOrder) {
    Scratch s;
    Fake sys;
    const std::string id = "org.rwtest.Left";
    // The order here is the order leftovers() must return, whatever order the file system lists. A
    // trailing "/" makes put() create a folder; HTTPStorages gets a plain file.
    const char* own[] = {"Application Support/"
                         "org.rwtest.Left/",
                         "Caches/org.rwtest.Left/",
                         "Containers/org.rwtest.Left/",
                         "HTTPStorages/org.rwtest.Left",
                         "WebKit/org.rwtest.Left/",
                         "Logs/org.rwtest.Left/",
                         "Preferences/org.rwtest.Left.plist",
                         "Saved Application State/org.rwtest.Left.savedState/",
                         "LaunchAgents/org.rwtest.Left.plist"};
    // Names that merely resemble the identifier.
    const char* similar[] = {
        "Caches/org.rwtest.Left-2/",     "Caches/org.rwtest.LeftOver",
        "Caches/org.rwtest.left/",       "Caches/Left/",
        "Logs/org.rwtest.Left.log",      "Preferences/org.rwtest.Left.Helper.plist",
        "LaunchAgents/org.rwtest.Left/", "Application Support/Left/"};
    for (const char* rel : own) put(rel);
    // These lie beside the real ones and must all be left out: longer names, a different case, the
    // last component alone, a wrong extension, and a folder lacking the .plist ending.
    for (const char* rel : similar) put(rel);
    InstalledApp app{makeBundle(s / "Left.app", id), "Left", id, 0, std::nullopt};
    std::vector<std::string> want;
    for (std::string rel : own) {
        // The slash was only a sign to put(); the returned paths carry none.
        if (rel.back() == '/') rel.pop_back();
        want.push_back(library(rel));
    }
    EXPECT_EQ(app.leftovers(sys), want);

    // Only the existing ones, still in order; a preferences folder is not the file.
    put("Caches/org.rwtest.Few/");
    put("Preferences/org.rwtest.Few/");
    put("LaunchAgents/org.rwtest.Few.plist");
    // No bundle is made at this path: the leftovers follow from the identifier, not from the
    // bundle's contents.
    InstalledApp few{s / "Few.app", "Few", "org.rwtest.Few", 0, std::nullopt};
    EXPECT_EQ(few.leftovers(sys),
              (std::vector<std::string>{library("Caches/org.rwtest.Few"),
                                        library("LaunchAgents/org.rwtest.Few.plist")}));
}

TEST_F(Apps, UnsafeIdentifiersHaveNoLeftoversEvenWhenTheNamesExist) {
    Fake sys;
    put("Caches/a/");
    put("x.y/"); // what Caches/../x.y would name
    put("Caches/com./");
    // Put after "Caches/", the empty identifier would name the whole Caches folder and ".." the
    // Library itself, both of which exist. An empty answer therefore has to come from refusing the
    // identifier, not from finding nothing.
    for (const char* id : {"a", "../x.y", "com.", "", ".."}) {
        InstalledApp app{homeApps() + "/X.app", "X", id, 0, std::nullopt};
        EXPECT_TRUE(app.leftovers(sys).empty()) << id;
    }
}

TEST_F(Apps, AnotherInstalledCopyKeepsTheLeftovers) {
    Fake sys;
    const std::string id = "org.rwtest.Copy";
    put("Caches/org.rwtest.Copy/");
    const std::string self = makeBundle(homeApps() + "/Copy.app", id);
    const InstalledApp app{self, "Copy", id, 0, std::nullopt};
    const std::vector<std::string> own{library("Caches/org.rwtest.Copy")};
    struct Case {
        std::vector<std::string> registered;
        bool kept;
        const char* why;
    };
    Scratch elsewhere;
    const std::string other = makeBundle(elsewhere / "Copy.app", id);
    // This bundle also creates the folder x, which the last case needs for its path
    // "x/../Copy.app" to resolve to the other copy.
    const std::string trashed = makeBundle(elsewhere / "x/.Trash/Copy.app", id);
    const std::string homeTrash = makeBundle(sys.trashFolder() + "/Copy.app", id);
    // A registration counts against the leftovers only if it exists, lies in no Trash and is a
    // different bundle once its path is normalised. Any one such copy empties the answer, even
    // when the app itself is registered too.
    const Case cases[] = {
        {{}, false, "no registration"},
        {{self}, false, "only itself"},
        {{homeApps() + "/./Copy.app/", homeApps() + "//Copy.app"},
         false,
         "itself, written differently"},
        {{elsewhere / "Gone.app"}, false, "a registered copy that no longer exists"},
        {{trashed}, false, "a copy in a volume's Trash"},
        {{homeTrash}, false, "a copy in the home Trash"},
        {{self, other}, true, "another copy"},
        {{elsewhere / "x/../Copy.app"}, true, "another copy, written differently"},
    };
    for (const Case& c : cases) {
        // Assigning replaces the previous case's registrations, so no case inherits a copy from
        // the one before.
        sys.registered[id] = c.registered;
        EXPECT_EQ(app.leftovers(sys), c.kept ? std::vector<std::string>{} : own) << c.why;
    }
    // TearDown empties only ~/Applications, so the bundle in the home Trash has to be removed
    // here.
    std::filesystem::remove_all(homeTrash);
}

// The host itself finds the registered copies in the application folders.
TEST_F(Apps, HostFindsCopiesOneSubfolderDeepAndNotThroughLinks) {
    Host sys;
    const std::string id = "org.rwtest.Twice";
    put("Caches/org.rwtest.Twice/");
    const std::string self = makeBundle(homeApps() + "/Twice.app", id);
    const InstalledApp app{self, "Twice", id, 0, std::nullopt};
    const std::vector<std::string> own{library("Caches/org.rwtest.Twice")};

    std::filesystem::create_directories(homeApps() + "/Links");
    testing_support::Scratch s;
    // Four decoys share the identifier: a link to the app, a link to a bundle elsewhere, a linked
    // folder holding a bundle, and a bundle two folders down. If one counted as a copy, the
    // leftovers below would come back empty.
    std::filesystem::create_symlink(self, homeApps() + "/Alias.app");
    std::filesystem::create_symlink(makeBundle(s / "Far/Twice.app", id),
                                    homeApps() + "/Links/Far.app");
    std::filesystem::create_symlink(s / "Far", homeApps() + "/LinkedVendor");
    makeBundle(homeApps() + "/A/B/Twice.app", id);
    makeBundle(homeApps() + "/Other.app", "org.rwtest.Other");
    EXPECT_EQ(sys.applications(id), std::vector<std::string>{self});
    EXPECT_EQ(app.leftovers(sys), own);

    // One real copy a single folder down is enough to turn the answer from the app's own leftovers
    // to none.
    const std::string copy = makeBundle(homeApps() + "/Vendor/Twice.app", id);
    EXPECT_TRUE(app.leftovers(sys).empty());
    // Both copies are listed, and neither claims the shared leftovers.
    const auto list = InstalledApp::all(sys);
    int seen = 0;
    for (const InstalledApp& a : list) {
        // The list also holds Other.app and whatever the machine has in /Applications, so only
        // entries with this identifier are counted.
        if (a.bundleID != id) continue;
        ++seen;
        EXPECT_TRUE(a.leftovers(sys).empty()) << a.url;
    }
    EXPECT_EQ(seen, 2);
    EXPECT_NE(std::find_if(list.begin(), list.end(), [&](auto& a) { return a.url == copy; }),
              list.end());
}

TEST_F(Apps, RunningComesFromTheProcessesOfTheHost) {
    Scratch s;
    platform::HostSystem sys;
    // The host's processes are everyone's: an identifier of this run alone, so another
    // run of the suite on the machine is not counted.
    const std::string id = "org.rwtest.Sleeper" + std::to_string(getpid());
    const std::string url = makeBundle(s / "Sleeper.app", id);
    const InstalledApp app{url, "Sleeper", id, 0, std::nullopt};
    // Same bundle path, but an identifier one character longer: it must not count as running, so
    // neither the path nor a shared prefix may decide.
    const InstalledApp other{url, "Sleeper", id + "x", 0, std::nullopt};
    EXPECT_FALSE(app.running(sys));
    {
        testing_support::RunningApp proc(url);
        // A started process may take a moment to show up in the host's process table, hence the
        // polling here and after the processes end.
        ASSERT_TRUE(testing_support::eventually([&] { return app.running(sys); }));
        EXPECT_EQ(sys.runningCount(id), 1);
        EXPECT_FALSE(other.running(sys));
        testing_support::RunningApp second(url);
        EXPECT_TRUE(testing_support::eventually([&] { return sys.runningCount(id) == 2; }));
    }
    EXPECT_TRUE(testing_support::eventually([&] { return !app.running(sys); }));
}

TEST(OwnUninstaller, IsAdobesPrefixInAnyCase) {
    for (auto [id, own] : {std::pair{"com.adobe.Photoshop", true},
                           {"COM.Adobe.Tool", true},
                           {"com.adobe", false},
                           {"com.adobex.Tool", false},
                           {"org.com.adobe.X", false}}) {
        // The path does not exist; the identifier alone decides. The prefix includes its final
        // dot, so "com.adobe" and "com.adobex.Tool" both fail.
        const InstalledApp app{"/x/A.app", "A", id, 0, std::nullopt};
        EXPECT_EQ(app.ownUninstaller(), own) << id;
    }
}

// A process started from an executable at a chosen path (a copy of sleep).
class Started {
public:
    explicit Started(const std::string& exe) {
        testing_support::makeParents(exe);
        // A copy rather than a link, since the system reports a link's target as the running
        // executable. copy_file throws if the path is already taken, so each path can be started
        // once.
        std::filesystem::copy_file("/bin/sleep", exe);
        std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
        char arg0[] = "sleep", arg1[] = "600";
        char* argv[] = {arg0, arg1, nullptr};
        // After a failed spawn the pid's value is unspecified, so it is set back to -1 for
        // started() and the destructor to rely on.
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
    }
    ~Started() {
        // Without this check kill(-1, SIGKILL) would hit every process the user may signal.
        // Waiting after the kill reaps the child, so it is gone from the process table when the
        // destructor returns.
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A process confined to a folder of its own as its root (as a Flatpak sandbox is),
// waiting until destroyed; not ready without the right to change root.
testing_support::WaitingChild confined(const std::string& root) {
    // Changing the root leaves the working directory outside it, so the chdir must follow for the
    // process to be wholly inside.
    return testing_support::WaitingChild(
        [&] { return chroot(root.c_str()) == 0 && chdir("/") == 0; });
}

// A Linux build runs when a process's executable is its path, even after an update
// replaced the file under the running process.
TEST(LinuxBuilds, RunWhenAProcessRunsTheirExecutable) {
    Scratch s;
    const std::string id = "org.rwtest.Browser" + std::to_string(getpid());
    const std::vector<platform::LinuxBuild> builds{{id, s / "opt/browser/browser", id}};
    const auto count = [&] { return platform::runningApplications(builds).count(id); };
    EXPECT_EQ(count(), 0);
    {
        // Its path begins with the browser's whole path, so it would be counted if paths were
        // compared by prefix.
        Started other(s / "opt/browser/browser-helper");
        ASSERT_TRUE(other.started());
        Started browser(s / "opt/browser/browser");
        ASSERT_TRUE(browser.started());
        ASSERT_TRUE(testing_support::eventually([&] { return count() == 1; }));
        // Linux keeps the process running from the deleted file but reports its executable path
        // with " (deleted)" added, so a plain comparison of paths would lose it.
        ASSERT_EQ(unlink((s / "opt/browser/browser").c_str()), 0);
        EXPECT_EQ(count(), 1) << "replaced while it runs";
    }
    // No polling is needed, as both destructors have already reaped their processes.
    EXPECT_EQ(count(), 0);
}

// A Flatpak instance runs in a sandbox whose /.flatpak-info names its application; the
// file is read only when regular, and only its [Application] name counts.
TEST(LinuxBuilds, RunWhenTheirFlatpakSandboxRuns) {
    if (geteuid() != 0) GTEST_SKIP() << "making a process's root another folder needs root";
    Scratch s;
    // Names of this run's own: another run of the suite on the host has sandboxes too.
    const std::string id = "org.rwtest.Browser" + std::to_string(getpid());
    const std::string other = "org.rwtest.Editor" + std::to_string(getpid());
    const std::vector<platform::LinuxBuild> builds{{id, s / "opt/browser/browser", id}};
    struct Case {
        const char* what;
        std::string info; // the sandbox's /.flatpak-info; a FIFO when "fifo"
        int running;
    };
    // Only the first case may count. The suffix case asks for the whole value to match, and the
    // pipe has no writer, so a plain blocking open for reading would hang the test.
    const Case cases[] = {
        {"its own sandbox", "[Application]\nname=" + id + "\nruntime=x\n", 1},
        {"another application's", "[Application]\nname=" + other + "\n", 0},
        {"the name in another section", "[Instance]\nname=" + id + "\n", 0},
        {"a name with a suffix", "[Application]\nname=" + id + "2\n", 0},
        {"a pipe in its place", "fifo", 0},
        {"no file", "", 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = s.dir("sandbox" + std::to_string(n++));
        if (c.info == "fifo")
            ASSERT_EQ(mkfifo((root + "/.flatpak-info").c_str(), 0644), 0);
        else if (!c.info.empty())
            std::ofstream(root + "/.flatpak-info") << c.info;
        // The sandbox lasts for one pass of the loop, so the first case's match is gone before the
        // next case expects 0.
        const auto sandbox = confined(root);
        ASSERT_TRUE(sandbox.ready()) << c.what;
        EXPECT_EQ(platform::runningApplications(builds).count(id), c.running) << c.what;
    }
}

// The host's own table: Chrome's Flatpak counts as the catalogue's Chrome.
TEST(LinuxBuilds, ChromesFlatpakIsTheRunningChrome) {
    if (geteuid() != 0) GTEST_SKIP() << "making a process's root another folder needs root";
    Scratch s;
    Host host;
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // sandbox starts.
    std::ofstream(s / ".flatpak-info") << "[Application]\nname=com.google.Chrome\n";
    const auto chrome = confined(s.path());
    ASSERT_TRUE(chrome.ready());
    // At least this sandbox: another run of the suite may have one of its own.
    EXPECT_GE(host.runningCount("com.google.Chrome"), 1);
}

} // namespace
