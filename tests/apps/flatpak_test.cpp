// SPDX-License-Identifier: GPL-3.0-or-later
// Flatpak apps on real offline installations: listed with name, size, last use and
// leftovers from the user's and a system installation, printed by --apps, refused
// while they run, and uninstalled through Flatpak with their data in the Trash.
#include "apps/installed.h"
#include "apps/uninstall.h"
#include "core/foundation.h"
#include "platform/fake.h"
#include "platform/host.h"
#include "tests/apps/bundles.h"
#include "tests/apps/flatpaks.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"
#include "tests/support/tree_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <unistd.h>

using apps::InstalledApp;
using testing_support::FlatpakAppBuild;
using testing_support::FlatpakPlaces;
using testing_support::FlatpakRepo;
using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

// Looks at the item itself and not at what a link points to, so a dangling link still counts as
// there.
bool there(const std::string& p) {
    return fs::exists(fs::symlink_status(p));
}

std::string home(const std::string& rel) {
    return testing_support::scratchHome() + "/" + rel;
}

// Takes a fresh inventory at each call, so the answer reflects what is installed now. The user
// flag is needed because one ID can be installed on both sides, and the flatpak test comes before
// it because a record may have no Flatpak place at all.
std::optional<InstalledApp> recordOf(platform::System& sys, const std::string& id, bool user) {
    for (InstalledApp& a : InstalledApp::all(sys, {}))
        if (a.bundleID == id && a.flatpak && a.flatpak->user == user) return std::move(a);
    return std::nullopt;
}

// One digest per part of the tree outside the excluded paths, so several places
// can be left out at once.
std::map<std::string, uint64_t> digestExcept(const std::string& root,
                                             const std::vector<std::string>& excluded) {
    std::map<std::string, uint64_t> out;
    // True only for something strictly inside dir. The added slash keeps "/a/bc" from counting as
    // below "/a/b".
    auto below = [](const std::string& p, const std::string& dir) {
        return p.size() > dir.size() && p.compare(0, dir.size() + 1, dir + "/") == 0;
    };
    // Folders still to be opened. Only the root and the folders that contain an excluded path get
    // here; anything else is digested whole where it is met.
    std::vector<std::string> todo{root};
    while (!todo.empty()) {
        const std::string dir = todo.back();
        todo.pop_back();
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string p = e.path().string();
            if (std::find(excluded.begin(), excluded.end(), p) != excluded.end()) continue;
            // A folder on the way to an excluded path cannot be digested whole, since its digest
            // would change with the excluded part. With .local/share/Trash excluded, .local and
            // .local/share are opened and the other items in them get a digest each. The opened
            // folders themselves have no entry in the map.
            if (std::any_of(excluded.begin(), excluded.end(),
                            [&](const std::string& x) { return below(x, p); }))
                todo.push_back(p);
            else
                out[p] = testing_support::treeDigest(p);
        }
    }
    return out;
}

// The apps are built and installed once and shared by the tests below, so whatever a test
// uninstalls is gone for the tests after it. That is why Gone, SysGone and Vanish each belong to a
// single test, while Big, Plain and Both must stay installed. Tests also delete the data folders
// they make, because the scratch home is shared too.
class Flatpaks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Leaves repo_ null, which SetUp takes as the sign to skip each test.
        if (testing_support::flatpakTool().empty()) return;
        repo_ = new FlatpakRepo;
        const FlatpakPlaces places = testing_support::processFlatpakPlaces();
        struct Made {
            FlatpakAppBuild app;
            bool user, system;
        };
        // The two flags choose the user's and the system installation, and Both is put in each.
        // The app.roomwell and com.apple entries are really installed, so their absence from the
        // listing shows that they were filtered out and not merely missing.
        const Made apps[] = {
            {{"org.rwtest.Big", "Big Editor", "Μεγάλος Επεξεργαστής", 400000, true}, true, false},
            {{"org.rwtest.Plain", "", "", 1000}, false, true},
            {{"org.rwtest.Both", "Both", "", 50000}, true, true},
            {{"app.roomwell.Roomwell", "Roomwell", "", 0}, true, false},
            {{"com.apple.Flat", "Flat", "", 0}, true, false},
            {{"org.rwtest.Sleeper", "Sleeper", "", 0}, true, false},
            {{"org.rwtest.Gone", "Gone", "Χαμένη", 20000}, true, false},
            {{"org.rwtest.SysGone", "Sys Gone", "", 0}, false, true},
            {{"org.rwtest.Vanish", "Vanish", "", 0}, true, false},
        };
        for (const Made& m : apps) {
            repo_->build(m.app);
            if (m.user) repo_->install(places, m.app.id, false);
            if (m.system) repo_->install(places, m.app.id, true);
        }
    }
    static void TearDownTestSuite() {
        delete repo_;
        // Cleared so that no test could take a deleted repository for a usable one.
        repo_ = nullptr;
    }
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running, so the bodies can use repo_
        // without a check.
        if (!repo_) GTEST_SKIP() << "the flatpak tool is not installed";
    }
    // Another user than root changes a system installation only through Flatpak's
    // system helper on the system bus, which a test cannot stand in for.
    static bool systemInstalls() { return geteuid() == 0; }
#define NEEDS_SYSTEM_INSTALLATION()                                                                \
    if (!systemInstalls()) GTEST_SKIP() << "a system installation is made only as root here"
    static FlatpakRepo* repo_;
    platform::HostSystem sys_;
    const FlatpakPlaces places_ = testing_support::processFlatpakPlaces();
};
FlatpakRepo* Flatpaks::repo_ = nullptr;

TEST_F(Flatpaks, ListsTheAppsOfBothInstallationsWithNameSizeUseAndIcon) {
    // The desktop's own record of when apps were last used. Big appears in two contexts with times
    // 500 seconds apart, and Both has a last-seen that is not a number.
    const std::string state = home(".local/share/gnome-shell/application_state");
    testing_support::makeParents(state);
    {
        std::ofstream out(state);
        out << "<?xml version=\"1.0\"?>\n<application-state>\n  <context id=\"\">\n"
               "    <application id=\"org.rwtest.Big.desktop\" open-window-count=\"0\" "
               "score=\"3\" last-seen=\"1700000000\"/>\n  </context>\n  <context id=\"work\">\n"
               "    <application id=\"org.rwtest.Big.desktop\" last-seen=\"1700000500\"/>\n"
               "    <application id=\"org.rwtest.Both.desktop\" last-seen=\"soon\"/>\n"
               "  </context>\n</application-state>\n";
    }
    const std::vector<InstalledApp> all = InstalledApp::all(sys_, {});
    // Removed as soon as the listing has read it, so the times do not reach later tests in the
    // same home.
    fs::remove(state);
    std::map<std::string, std::vector<InstalledApp>> byID;
    // A list for each ID, because an app installed on both sides gives two records with the same
    // one.
    for (const InstalledApp& a : all) byID[a.bundleID].push_back(a);

    // Runtimes, Apple's IDs and this program itself are never listed.
    for (const char* out : {"org.rwtest.Tiny", "app.roomwell.Roomwell", "com.apple.Flat"})
        EXPECT_EQ(byID.count(out), 0u) << out;
    // Largest first. The comparison is strict, as is_sorted requires, so apps of equal size may
    // come in either order.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const auto& a, const auto& b) { return a.size > b.size; }));

    ASSERT_EQ(byID["org.rwtest.Big"].size(), 1u);
    const InstalledApp& big = byID["org.rwtest.Big"][0];
    EXPECT_EQ(big.name, "Big Editor");
    // The payload alone is 400000 bytes and the installed app holds other files as well, so the
    // size is checked as a range and not as an exact number.
    EXPECT_GE(big.size, 400000);
    EXPECT_LT(big.size, 600000);
    ASSERT_TRUE(big.flatpak);
    EXPECT_TRUE(big.flatpak->user);
    // The reference is kind, ID, architecture and branch. The expected text is fixed to x86_64.
    EXPECT_EQ(big.flatpak->ref, "app/org.rwtest.Big/x86_64/stable");
    EXPECT_EQ(big.flatpak->installation, home(".local/share/flatpak"));
    // rfind from position 0 tests only the start of the path. The folder below the branch differs
    // from build to build, so it is not compared.
    EXPECT_EQ(big.url.rfind(home(".local/share/flatpak/app/org.rwtest.Big/x86_64/stable/"), 0), 0u)
        << big.url;
    EXPECT_TRUE(fs::is_regular_file(big.url + "/metadata"));
    // The latest record of use across the desktop's contexts.
    EXPECT_EQ(big.used, std::optional<std::time_t>(1700000500));
    EXPECT_TRUE(big.icon.ends_with("/64x64/apps/org.rwtest.Big.png")) << big.icon;
    EXPECT_TRUE(fs::is_regular_file(big.icon));

    // Without a desktop entry (nor AppStream data) the name is the ID's last part.
    ASSERT_EQ(byID["org.rwtest.Plain"].size(), 1u);
    const InstalledApp& plain = byID["org.rwtest.Plain"][0];
    EXPECT_EQ(plain.name, "Plain");
    ASSERT_TRUE(plain.flatpak);
    EXPECT_FALSE(plain.flatpak->user);
    EXPECT_EQ(plain.flatpak->installation, places_.system);
    // The state file has no entry for Plain, and that gives no time at all instead of a zero one.
    EXPECT_FALSE(plain.used);
    EXPECT_EQ(plain.icon, "");

    ASSERT_EQ(byID["org.rwtest.Both"].size(), 2u);
    // Different flags mean one record from each installation, whichever of them is listed first.
    EXPECT_NE(byID["org.rwtest.Both"][0].flatpak->user, byID["org.rwtest.Both"][1].flatpak->user);
    EXPECT_FALSE(byID["org.rwtest.Both"][0].used); // "soon" is no time
}

TEST_F(Flatpaks, LeftoversAreTheLibraryItemsThenTheDataFolderAndNoneWhileAnotherCopyIsInstalled) {
    // Big-2 is a neighbour whose name merely begins with Big's ID, so it must not be taken for a
    // leftover. Both has items in the same two places as Big, so an empty answer for it comes from
    // the second copy and not from a lack of files.
    const std::vector<std::string> made = {
        home("Library/Caches/org.rwtest.Big"), home(".var/app/org.rwtest.Big/data"),
        home(".var/app/org.rwtest.Big-2"), home(".var/app/org.rwtest.Both/config"),
        home("Library/Caches/org.rwtest.Both")};
    for (const std::string& d : made) fs::create_directories(d);
    const auto big = recordOf(sys_, "org.rwtest.Big", true);
    ASSERT_TRUE(big);
    // Only .var/app/org.rwtest.Big/data was made, yet the leftover is the app's whole folder. The
    // vectors are compared in order, so the Library item has to come first.
    EXPECT_EQ(big->leftovers(sys_), (std::vector<std::string>{home("Library/Caches/org.rwtest.Big"),
                                                              home(".var/app/org.rwtest.Big")}));
    // The same app in the user's and the system installation: each is another copy.
    for (bool user : {true, false}) {
        const auto both = recordOf(sys_, "org.rwtest.Both", user);
        ASSERT_TRUE(both);
        EXPECT_EQ(both->leftovers(sys_), std::vector<std::string>{}) << user;
    }
    // A bundle never has the Flatpak data folder as a leftover.
    const InstalledApp bundle{
        testing_support::makeBundle(home("Applications/Big.app"), "org.rwtest.Big"), "Big",
        "org.rwtest.Big", 0, std::nullopt};
    // The bundle has the same ID as the installed Flatpak app, and .var/app/org.rwtest.Big still
    // exists at this point. Its absence from the result is therefore due to the kind of record.
    platform::FakeSystem fake;
    EXPECT_EQ(bundle.leftovers(fake),
              std::vector<std::string>{home("Library/Caches/org.rwtest.Big")});
    fs::remove_all(home("Applications/Big.app"));
    for (const char* top :
         {"Library/Caches/org.rwtest.Big", "Library/Caches/org.rwtest.Both", ".var"})
        fs::remove_all(home(top));
}

TEST_F(Flatpaks, AppsPrintsEachFlatpakAppInBothLanguages) {
    // Gives Big the one leftover its line counts. Both gets a folder as well, but its line has to
    // say 0 because its other copy would still use the data.
    fs::create_directories(home(".var/app/org.rwtest.Big"));
    fs::create_directories(home(".var/app/org.rwtest.Both"));
    const auto big = recordOf(sys_, "org.rwtest.Big", true);
    const auto plain = recordOf(sys_, "org.rwtest.Plain", false);
    const auto both = recordOf(sys_, "org.rwtest.Both", true);
    ASSERT_TRUE(big && plain && both);
    for (bool greek : {false, true}) {
        // A set, so that the order in which the program lists the apps does not matter here.
        std::set<std::string> lines;
        std::istringstream in(testing_support::runRoomwell("--apps", places_.home,
                                                           greek ? "el" : "en", places_.env()));
        for (std::string line; std::getline(in, line);)
            for (const char* id : {" org.rwtest.Big ", " org.rwtest.Plain ", " org.rwtest.Both "})
                if (line.find(id) != std::string::npos) lines.insert(line);
        const std::string bothLine =
            core::gb(both->size, greek) + " org.rwtest.Both Both leftovers: 0";
        // Sizes and names are built from the records taken before the loop, so the program has to
        // agree with the inventory made in this process. bothLine stands for the two copies, which
        // print the same text, and the set keeps it once.
        EXPECT_EQ(lines, (std::set<std::string>{
                             core::gb(big->size, greek) + " org.rwtest.Big " +
                                 (greek ? "Μεγάλος Επεξεργαστής" : "Big Editor") + " leftovers: 1",
                             core::gb(plain->size, greek) + " org.rwtest.Plain Plain leftovers: 0",
                             bothLine, bothLine}))
            << (greek ? "el" : "en");
    }
    fs::remove_all(home(".var"));
}

TEST_F(Flatpaks, AnInstallationThatCannotBeReadAddsNoAppsAndTheOthersStayListed) {
    Scratch s;
    const std::string file = s.file("a-file", 10);
    const std::string closed = s.dir("closed");
    // Copied while it can still be read, before its mode is taken away. Links are copied as links,
    // so the copy keeps the layout of the installation.
    fs::copy(places_.system, closed, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::permissions(closed, fs::perms::none);
    // A whole installation whose folder of apps is a file.
    const std::string broken = s / "broken";
    fs::copy(places_.system, broken, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // The copy is otherwise whole. Only its app folder gives way to a 10-byte file of the same
    // name, so the failure comes when the apps are listed and not when the installation is found.
    fs::remove_all(broken + "/app");
    s.file("broken/app", 10);
    struct Case {
        const char* what;
        std::string system;
        bool userListed;
    };
    const Case cases[] = {
        {"missing system installation", s / "missing", true},
        {"a file for the system installation", file, true},
        {"a system installation with a file for its apps", broken, true},
        // Only an unprivileged user is kept out by the folder's mode.
        {"an unreadable system installation", closed, true},
    };
    for (const Case& c : cases) {
        FlatpakPlaces places{places_.home, c.system};
        const std::string out =
            testing_support::runRoomwell("--apps", places.home, "en", places.env());
        // The full line is expected, so a bad system installation must neither hide the user's app
        // nor change its name or its leftover count. runRoomwell has already thrown if the program
        // did not end with status 0.
        EXPECT_NE(out.find(" org.rwtest.Big Big Editor leftovers: 0\n"), std::string::npos)
            << c.what << "\n"
            << out;
        // Root can read the closed copy despite its mode, and would then rightly list Plain, so
        // that one combination is not checked.
        if (geteuid() != 0 || c.system != closed) {
            EXPECT_EQ(out.find(" org.rwtest.Plain "), std::string::npos) << c.what;
        }
    }
    // A home that never had a Flatpak app: listing it leaves it as it was (libflatpak
    // would make the user installation's folder and repository).
    Scratch bare;
    // The parent of the user installation exists, so a program that wanted to create the
    // installation would have somewhere to put it. The digest is taken after this folder is made,
    // to compare only what the listing does.
    bare.dir(".local/share");
    const uint64_t untouched = testing_support::treeDigest(bare.path());
    testing_support::runRoomwell("--apps", bare.path(), "en",
                                 FlatpakPlaces{bare.path(), places_.system}.env());
    EXPECT_EQ(testing_support::treeDigest(bare.path()), untouched);
    EXPECT_FALSE(there(bare / ".local/share/flatpak"));
    // A home whose user installation is a file: the system's apps are still listed.
    Scratch other;
    other.dir(".local/share");
    // A file where the user installation's folder should be. The cases above break the system side
    // and keep the user's, and this one does the reverse.
    other.file(".local/share/flatpak", 10);
    const FlatpakPlaces places{other.path(), places_.system};
    const std::string out =
        testing_support::runRoomwell("--apps", other.path(), "en", places.env());
    EXPECT_NE(out.find(" org.rwtest.Plain Plain leftovers: 0\n"), std::string::npos) << out;
    EXPECT_EQ(out.find(" org.rwtest.Big "), std::string::npos) << out;
    // A folder without any mode bits cannot be listed by its unprivileged owner, so its contents
    // could not be deleted with the scratch folder.
    fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(Flatpaks, AnUnsafeAppleOrOwnIdentifierMakesNoRecordAndNoLeftovers) {
    struct Case {
        std::string id;
        bool listed;
    };
    // The refused IDs are empty, climb out of a folder, contain a slash or a line break, have no
    // dot, or belong to Apple or to this program. COM.APPLE.Tool shows that the Apple check
    // ignores case. The last one is accepted, so the rule does not simply refuse everything.
    const Case cases[] = {
        {"", false},
        {"..", false},
        {"../x.y", false},
        {"org.rwtest/../x", false},
        {"single", false},
        {"org.rwtest.App\n", false},
        {"com.apple.Music", false},
        {"COM.APPLE.Tool", false},
        {"app.roomwell.Roomwell", false},
        {"org.rwtest.App-2", true},
    };
    for (const Case& c : cases) {
        platform::FlatpakApp f;
        f.id = c.id;
        f.name = "App";
        // No such folder exists, so the decision can rest only on the identifier: the accepted
        // case gets its record without any files.
        f.deployDir = "/nowhere/" + c.id;
        EXPECT_EQ(InstalledApp::read(f).has_value(), c.listed) << c.id;
    }
    // A record made anyway from an identifier that climbs out of .var/app names nothing.
    fs::create_directories(home(".var/x.y"));
    // Filled in by hand to get past the check in read. From .var/app the ID "../x.y" leads to
    // .var/x.y, which was just created, so the empty result is a refusal and not a path that was
    // not found.
    InstalledApp unsafe{"/nowhere", "X", "../x.y", 0, std::nullopt};
    unsafe.flatpak = platform::FlatpakPlace{"/nowhere", "app/../x.y/x86_64/stable", true};
    EXPECT_EQ(unsafe.leftovers(sys_), std::vector<std::string>{});
    fs::remove_all(home(".var"));
}

TEST_F(Flatpaks, ARunningAppIsRefusedAndKeepsEverything) {
    const auto app = recordOf(sys_, "org.rwtest.Sleeper", true);
    ASSERT_TRUE(app);
    // Checked before the start, so that the wait below sees a real change from not running to
    // running.
    EXPECT_FALSE(app->running(sys_));
    {
        testing_support::RunningFlatpak running(places_, "org.rwtest.Sleeper");
        // Starting a sandbox depends on what the host allows, so failing to start one within the
        // wait skips the test instead of failing it.
        if (!testing_support::eventually([&] { return app->running(sys_); }))
            GTEST_SKIP() << "flatpak run cannot start a sandbox on this host";
        const std::vector<std::string> leftovers = app->leftovers(sys_);
        // flatpak run made the app's data folder.
        EXPECT_EQ(leftovers, std::vector<std::string>{home(".var/app/org.rwtest.Sleeper")});
        for (bool greek : {false, true}) {
            // The callback is empty, so uninstall must not need one. The refusal comes back as an
            // error in the language asked for, and the checks after the loop show that neither the
            // app nor its data was touched by the two attempts.
            const auto result = apps::uninstall(sys_, *app, {}, greek);
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().description, greek ? "Είναι ανοιχτή." : "It is open.");
        }
        const auto listed = testing_support::listedFlatpaks(*repo_, places_, false);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "org.rwtest.Sleeper"), listed.end());
        EXPECT_TRUE(there(home(".var/app/org.rwtest.Sleeper")));
    }
    // The sandbox may take a moment to end after its object is destroyed. Waiting for it keeps a
    // process that is still running from using the data folder while it is deleted.
    EXPECT_TRUE(testing_support::eventually([&] { return !app->running(sys_); }));
    fs::remove_all(home(".var"));
}

TEST_F(Flatpaks, UninstallRemovesTheAppThroughFlatpakAndMovesItsDataToTheTrashAlone) {
    const std::string data = home(".var/app/org.rwtest.Gone");
    // Files in data, config and cache, so the test covers the app's whole folder and not just one
    // part of it.
    testing_support::writeFile(data + "/data/notes.txt", 1000);
    testing_support::writeFile(data + "/config/settings.ini", 10);
    testing_support::writeFile(data + "/cache/blob", 5000);
    fs::create_directories(home("Library/Caches/org.rwtest.Gone"));
    // A similar name and an unrelated document, both of which must survive. They are outside the
    // excluded paths, so the digests cover them too.
    fs::create_directories(home(".var/app/org.rwtest.Gone-2"));
    testing_support::writeFile(home("Documents/keep.txt"), 100);
    const auto app = recordOf(sys_, "org.rwtest.Gone", true);
    ASSERT_TRUE(app);
    // Taken before the uninstall, because these paths are compared afterwards with what reached
    // the Trash, when the app they came from is gone.
    const std::vector<std::string> leftovers = app->leftovers(sys_);
    ASSERT_EQ(leftovers, (std::vector<std::string>{home("Library/Caches/org.rwtest.Gone"), data}));
    const std::string trash = sys_.trashFolder();
    // The places an uninstall may change: the Trash, the user installation and the two leftovers.
    // Anything else in the home has to have the same digest before and after.
    const std::vector<std::string> excluded = {
        home(".local/share/Trash"), home(".local/share/flatpak"), leftovers[0], leftovers[1]};
    const auto before = digestExcept(places_.home, excluded);

    std::vector<std::string> trashed;
    const auto result =
        apps::uninstall(sys_, *app, [&](const std::string& p) { trashed.push_back(p); });
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result.value(), 0);

    const auto user = testing_support::listedFlatpaks(*repo_, places_, false);
    EXPECT_EQ(std::find(user.begin(), user.end(), "org.rwtest.Gone"), user.end());
    // The listing is read through the flatpak tool and not through the inventory under test.
    // Finding Big there shows that the list is not simply empty.
    EXPECT_NE(std::find(user.begin(), user.end(), "org.rwtest.Big"), user.end());
    EXPECT_FALSE(there(app->url));
    // The leftovers, in their order, each in the Trash with its record.
    ASSERT_EQ(trashed.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(there(leftovers[i]));
        EXPECT_EQ(trashed[i].rfind(trash + "/", 0), 0u) << trashed[i];
        // The same index on both sides checks that each item's record names its own old place, so
        // that it could be put back where it was.
        EXPECT_EQ(sys_.trashOrigin(trashed[i]), std::optional<std::string>(leftovers[i]));
    }
    // trashed[1] is the data folder, since the Library item comes first. Its contents have to
    // arrive with it.
    EXPECT_TRUE(fs::is_regular_file(trashed[1] + "/data/notes.txt"));
    EXPECT_TRUE(there(home(".var/app/org.rwtest.Gone-2")));
    EXPECT_EQ(digestExcept(places_.home, excluded), before);
    // The runtime stays for other apps.
    EXPECT_NE(repo_->flatpak(places_, {"list", "--user", "--runtime"}).find("org.rwtest.Tiny"),
              std::string::npos);
    // Takes both items out of the Trash again, so that later tests in the same home do not find
    // them there.
    for (const std::string& p : trashed) EXPECT_FALSE(sys_.removeFromTrash(p));
    for (const char* top : {"Library/Caches/org.rwtest.Gone", ".var", "Documents/keep.txt"})
        fs::remove_all(home(top));
}

TEST_F(Flatpaks, UninstallRemovesAnAppOfTheSystemInstallation) {
    NEEDS_SYSTEM_INSTALLATION();
    // SysGone is installed only on the system side, so the false flag is the only one that finds
    // it.
    const auto app = recordOf(sys_, "org.rwtest.SysGone", false);
    ASSERT_TRUE(app);
    const auto result = apps::uninstall(sys_, *app);
    ASSERT_TRUE(result) << result.error().description;
    EXPECT_EQ(result.value(), 0);
    const auto system = testing_support::listedFlatpaks(*repo_, places_, true);
    EXPECT_EQ(std::find(system.begin(), system.end(), "org.rwtest.SysGone"), system.end());
    // Plain shares the installation and has to stay, which shows that only the one app was
    // removed.
    EXPECT_NE(std::find(system.begin(), system.end(), "org.rwtest.Plain"), system.end());
}

TEST_F(Flatpaks, AFailedUninstallIsTheErrorAndMovesNoLeftover) {
    // The record is taken while the app is still installed and is stale by the time uninstall gets
    // it.
    const auto app = recordOf(sys_, "org.rwtest.Vanish", true);
    ASSERT_TRUE(app);
    // Uninstalled behind the inventory's back, after it was listed.
    repo_->flatpak(places_, {"uninstall", "--user", "-y", "--noninteractive", "org.rwtest.Vanish"});
    // Made after the app is gone, so there is something that could be moved by mistake. It has to
    // stay: the leftovers may go to the Trash only once Flatpak has removed the app, or a failure
    // would leave an installed app without its data.
    fs::create_directories(home(".var/app/org.rwtest.Vanish/data"));
    std::vector<std::string> trashed;
    const auto result =
        apps::uninstall(sys_, *app, [&](const std::string& p) { trashed.push_back(p); });
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().description, "");
    EXPECT_TRUE(trashed.empty());
    EXPECT_TRUE(there(home(".var/app/org.rwtest.Vanish/data")));
    fs::remove_all(home(".var"));
}

// Run by the next test in a process of its own, where libflatpak.so.0 is not usable.
TEST(WithoutLibflatpak, UninstallFailsWithTheReason) {
    // The variable is set only by the parent test below. In an ordinary run it is absent and the
    // test skips itself.
    const char* user = std::getenv("ROOMWELL_TEST_FLATPAK_USER_DIR");
    if (!user)
        GTEST_SKIP() << "run by Flatpaks.WithoutAUsableLibflatpak... in a process of its own";
    platform::HostSystem sys;
    const std::optional<platform::Error> failed =
        sys.uninstallFlatpak({user, "app/org.rwtest.Big/x86_64/master", true});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, "FlatpakError");
    // Standard output is how the reason gets back to the parent test, which searches it for the
    // expected text.
    std::cout << "reason: " << failed->description << "\n";
}

// A libflatpak.so.0 that cannot be loaded, or lacks a function, is as no Flatpak: the
// listing has no Flatpak app and ends well, and an uninstall fails with the reason
// and leaves the app installed.
TEST_F(Flatpaks, WithoutAUsableLibflatpakNoFlatpakAppIsListedAndAnUninstallFails) {
    Scratch s;
    // Three bytes under the library's name: the loader finds the file but cannot load it. The
    // second case covers a library that loads and then turns out to lack the functions.
    s.file("short/libflatpak.so.0", 3);
    const struct {
        const char* what;
        std::string folder;
        std::string why;
    } cases[] = {
        {"not a library", s / "short", "file too short"},
        {"a library without its functions", ROOMWELL_HOLLOW_FLATPAK_DIR,
         "libflatpak.so.0 has no flatpak_installation_new_user"},
    };
    // The path of this test program, so that it can start itself again. The dynamic loader reads
    // LD_LIBRARY_PATH when a process starts, so setting it in this process would change nothing.
    const std::string self = fs::read_symlink("/proc/self/exe");
    for (const auto& c : cases) {
        std::vector<std::string> env = places_.env();
        // Added to the places' own settings, so the program looks at the same installations as in
        // the other tests and only the library it finds is different.
        env.push_back("LD_LIBRARY_PATH=" + c.folder);
        const std::string out = testing_support::runRoomwell("--apps", places_.home, "en", env);
        // Any of the test apps would show this prefix. The program must still end with status 0,
        // or runRoomwell would have thrown.
        EXPECT_EQ(out.find("org.rwtest."), std::string::npos) << c.what << "\n" << out;

        env.push_back("ROOMWELL_TEST_FLATPAK_USER_DIR=" + places_.home + "/.local/share/flatpak");
        const testing_support::ProgramResult r = testing_support::runProgram(
            {.args = {"--gtest_filter=WithoutLibflatpak.UninstallFailsWithTheReason"},
             .program = self,
             .env = env});
        // Not enough alone, since a skipped test also ends with status 0. The reason looked for
        // next is printed only when the test really ran to its end.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("reason: Flatpak's library could not be loaded: "), std::string::npos)
            << c.what << "\n"
            << r.out;
        EXPECT_NE(r.out.find(c.why), std::string::npos) << c.what << "\n" << r.out;
        // This process did not get the changed library path, so it can still ask the installation
        // itself whether the app is there.
        EXPECT_TRUE(recordOf(sys_, "org.rwtest.Big", true)) << c.what;
    }
}

} // namespace
