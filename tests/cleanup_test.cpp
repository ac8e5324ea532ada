// SPDX-License-Identifier: GPL-3.0-or-later
// The cleanup catalogue, its places and emptying, on real folders of the scratch
// home. Only ProcessCatalogue uses Junk::all, which is built once per process.
#include "cleanup/junk.h"
#include "cleanup/places.h"
#include "platform/fake.h"
#include "platform/plist.h"
#include "platform/wording.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using cleanup::Junk;
using testing_support::present;
using testing_support::Scratch;
using testing_support::scratchHome;
namespace fs = std::filesystem;

namespace {

std::string inHome(const std::string& rel) {
    return scratchHome() + "/" + rel;
}

std::string xcodePrefs() {
    return inHome("Library/Preferences/com.apple.dt.Xcode.plist");
}

// The dictionary takes ownership of the value and frees it with itself, so pass a new node and do
// not free it. Each call writes a new dictionary, so other preferences in the file are not kept.
void setCustomDerivedData(plist_t value) {
    testing_support::makeParents(xcodePrefs());
    platform::Plist dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "IDECustomDerivedDataLocation", value);
    ASSERT_TRUE(platform::writePlistAtomically(xcodePrefs(), dict.get()));
}

// Every test starts from a home without catalogue folders, places or preferences.
// The catalogue keeps the Mac paths; this host keeps Chrome's, pip's and SwiftPM's
// caches in the XDG cache folder (the scratch home's .cache).
class Home : public ::testing::Test {
protected:
    // A test that makes something elsewhere in the home must add it here or remove it itself, or
    // later tests will find it. Missing folders are ignored through the error code. A link is
    // removed as a link, so outside folders that tests link to keep their files.
    void TearDown() override {
        std::error_code ec;
        for (const char* rel :
             {"Library/Developer", "Library/Caches", ".cache/google-chrome", "Library/Logs", ".npm",
              ".cache/pip", ".cache/org.swift.swiftpm", "Library/Application Support", ".codex",
              ".local", "Library/Preferences",
              "Library/Mobile Documents/com~apple~CloudDocs/DerivedData"})
            fs::remove_all(inHome(rel), ec);
    }
    // GoogleTest builds a new fixture object for each test, so the running counts set in one do
    // not reach the next.
    platform::FakeSystem sys;
};

// The pointer leads into the list and is valid only while that list lives unchanged. It is null
// when no entry has the name, so create the folder before the catalogue if you mean to use the
// result directly.
const Junk* entry(const std::vector<Junk>& list, const std::string& name) {
    for (const Junk& j : list)
        if (j.name == name) return &j;
    return nullptr;
}

// Keeps the order of the list, so one comparison checks both what is in it and in which order.
std::vector<std::string> namesOf(const std::vector<Junk>& list) {
    std::vector<std::string> out;
    for (const Junk& j : list) out.push_back(j.name);
    return out;
}

} // namespace

TEST_F(Home, CandidatesInBothLanguages) {
    struct Row {
        // "path" is the text that the entry carries, "host" the place in the home where its url()
        // leads on this system. The two differ for Chrome, pip and the Swift packages. A null
        // "app" means that no application belongs to the entry.
        const char *name, *en, *el, *path, *app, *appName, *host;
    };
    const char* again = "Packages that download again when needed";
    const char* againEl = "Πακέτα που ξανακατεβαίνουν όταν χρειαστούν";
    const Row rows[] = {
        {"Xcode DerivedData", "The next build will take longer",
         "Το επόμενο build θα αργήσει περισσότερο", "Library/Developer/Xcode/DerivedData",
         "com.apple.dt.Xcode", "Xcode", "Library/Developer/Xcode/DerivedData"},
        {"Chrome", "Temporary page files. Passwords, history and sign-ins stay",
         "Προσωρινά αρχεία σελίδων. Μένουν κωδικοί, ιστορικό και συνδέσεις",
         "Library/Caches/Google/Chrome", "com.google.Chrome", "Chrome", ".cache/google-chrome"},
        {"Adobe logs", "Log files", "Αρχεία καταγραφής", "Library/Logs/Adobe", nullptr, "",
         "Library/Logs/Adobe"},
        {"npm", again, againEl, ".npm/_cacache", nullptr, "", ".npm/_cacache"},
        {"pip", again, againEl, "Library/Caches/pip", nullptr, "", ".cache/pip"},
        {"Swift packages", again, againEl, "Library/Caches/org.swift.swiftpm", nullptr, "",
         ".cache/org.swift.swiftpm"},
    };
    for (bool el : {false, true}) {
        const auto list = cleanup::candidates(sys, el);
        ASSERT_EQ(list.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            const Junk& j = list[i];
            EXPECT_EQ(j.name, rows[i].name);
            EXPECT_EQ(j.note, el ? rows[i].el : rows[i].en);
            EXPECT_EQ(j.path, rows[i].path);
            // The null has to be caught first, because building a std::string from a null pointer
            // is undefined.
            EXPECT_EQ(j.app, rows[i].app ? std::optional<std::string>(rows[i].app) : std::nullopt);
            EXPECT_EQ(j.appName, rows[i].appName);
            // Listing the candidates measures nothing; the size is still unset here.
            EXPECT_FALSE(j.size);
            EXPECT_EQ(j.url(), inHome(rows[i].host));
        }
    }
}

TEST_F(Home, CatalogueKeepsWhatExistsInTableOrder) {
    Scratch outside;
    EXPECT_TRUE(cleanup::catalogue(sys, false).empty());
    fs::create_directories(inHome(".cache/org.swift.swiftpm"));
    fs::create_directories(inHome("Library/Logs/Adobe"));
    // Only the parent of .npm/_cacache is made, so npm must be missing from the result.
    fs::create_directories(inHome(".npm"));
    fs::create_symlink(outside.dir("pip-cache"), inHome(".cache/pip"));   // target exists
    fs::create_symlink(outside / "gone", inHome(".cache/google-chrome")); // dangling
    // The Mac places are not where this host keeps them.
    fs::create_directories(inHome("Library/Caches/Google/Chrome"));
    // The folders were made in the order Swift packages, Adobe, pip, but the result follows the
    // table. Chrome is missing: its link leads nowhere, and the folder at the Mac path is not
    // looked at.
    EXPECT_EQ(namesOf(cleanup::catalogue(sys, false)),
              (std::vector<std::string>{"Adobe logs", "pip", "Swift packages"}));
}

TEST_F(Home, DerivedDataLocation) {
    const std::string fallback = "Library/Developer/Xcode/DerivedData";
    struct Case {
        const char* what;
        std::function<void()> set;
        std::string want;
    };
    // The preference counts only when it is text, absolute and has DerivedData as its whole last
    // component. "/Volumes/MyDerivedData" fails because its last component only ends that way.
    // Everything else falls back to the default, which is relative to the home.
    const Case cases[] = {
        {"no preference", [] {}, fallback},
        {"absolute, ending in DerivedData",
         [] { setCustomDerivedData(plist_new_string("/Volumes/Build/DerivedData")); },
         "/Volumes/Build/DerivedData"},
        {"another last component",
         [] { setCustomDerivedData(plist_new_string("/Volumes/Build/Products")); }, fallback},
        {"relative", [] { setCustomDerivedData(plist_new_string("Build/DerivedData")); }, fallback},
        {"trailing slash",
         [] { setCustomDerivedData(plist_new_string("/Volumes/Build/DerivedData/")); }, fallback},
        {"a name merely ending so",
         [] { setCustomDerivedData(plist_new_string("/Volumes/MyDerivedData")); }, fallback},
        {"not text", [] { setCustomDerivedData(plist_new_uint(7)); }, fallback},
        {"unreadable file", [] { std::ofstream(xcodePrefs()) << "garbage"; }, fallback},
        {"binary property list",
         [] {
             platform::Plist dict(plist_new_dict());
             plist_dict_set_item(dict.get(), "IDECustomDerivedDataLocation",
                                 plist_new_string("/Build/DerivedData"));
             char* bin = nullptr;
             uint32_t len = 0;
             plist_to_bin(dict.get(), &bin, &len);
             // The stream is opened in binary mode and the length is given, since a binary
             // property list may contain zero bytes. The buffer came from libplist's allocation
             // and is freed just below.
             std::ofstream(xcodePrefs(), std::ios::binary).write(bin, len);
             free(bin);
         },
         "/Build/DerivedData"},
    };
    for (const Case& c : cases) {
        // Removes the file of the previous row, since a row that writes nothing would otherwise
        // read it.
        fs::remove(xcodePrefs());
        // A plain ofstream creates no folders, so the rows that write the file directly need them
        // made first.
        testing_support::makeParents(xcodePrefs());
        c.set();
        EXPECT_EQ(cleanup::derivedDataPath(sys), c.want) << c.what;
        // Xcode comes first in the table, whichever location the preference gives.
        const Junk xcode = cleanup::candidates(sys, false).front();
        EXPECT_EQ(xcode.path, c.want) << c.what;
        // An absolute location is used as it stands; only the relative default is put under the
        // home.
        EXPECT_EQ(xcode.url(), c.want[0] == '/' ? c.want : inHome(c.want)) << c.what;
    }
}

TEST_F(Home, RunningApplicationIsRefusedAndOthersAreNot) {
    const std::string built = inHome("Library/Developer/Xcode/DerivedData/App-abc/Build.o");
    testing_support::makeParents(built);
    std::ofstream(built) << "object";
    const std::string log = inHome("Library/Logs/Adobe/a.log");
    testing_support::makeParents(log);
    std::ofstream(log) << "log";
    const auto cat = cleanup::catalogue(sys, false);
    // The reference leads into cat, which must therefore outlive it. Both folders exist by now, so
    // entry finds both names.
    const Junk& xcode = *entry(cat, "Xcode DerivedData");
    sys.running["com.apple.dt.Xcode"] = 1;
    // Chrome has no folder here and so no entry. Its running must not stop the emptying of another
    // entry.
    sys.running["com.google.Chrome"] = 1;
    EXPECT_TRUE(xcode.running(sys));
    // The result counts what could not be done, and a refusal as a whole counts as 1.
    EXPECT_EQ(xcode.empty(sys, cat), 1);
    EXPECT_TRUE(present(built));
    // An entry without an application is never refused for that reason.
    const Junk& adobe = *entry(cat, "Adobe logs");
    EXPECT_FALSE(adobe.running(sys));
    EXPECT_EQ(adobe.empty(sys, cat), 0);
    EXPECT_FALSE(present(log));
    // The same entry is used again. Whether the application runs is asked at each emptying and not
    // kept from the first one.
    sys.running["com.apple.dt.Xcode"] = 0;
    EXPECT_EQ(xcode.empty(sys, cat), 0);
    EXPECT_FALSE(present(built));
    EXPECT_TRUE(present(inHome("Library/Developer/Xcode/DerivedData")));
}

// An emptying counts each item it removed, folders too, as it goes; a refused one
// counts nothing.
TEST_F(Home, AnEmptyingCountsWhatItRemoved) {
    for (const char* rel : {"Logs/Adobe/a.log", "Logs/Adobe/b.log", "Logs/Adobe/old/c.log",
                            "Logs/Adobe/old/older/d.log", "Developer/Xcode/DerivedData/e.o"}) {
        const std::string f = inHome(std::string("Library/") + rel);
        testing_support::makeParents(f);
        std::ofstream(f) << "log";
    }
    // The Adobe folder holds a.log, b.log, old/c.log and old/older/d.log. Those four files and the
    // folders "old" and "older" make the 6 expected below; the Adobe folder itself stays and is
    // not counted.
    const auto cat = cleanup::catalogue(sys, false);
    const Junk& adobe = *entry(cat, "Adobe logs");
    std::atomic<int64_t> removed = 0;
    sys.running["com.apple.dt.Xcode"] = 1;
    EXPECT_EQ(entry(cat, "Xcode DerivedData")->empty(sys, cat, &removed), 1);
    // The DerivedData folder does hold a file, so a counter still at 0 shows that the refusal came
    // before any deletion.
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(adobe.empty(sys, cat, &removed), 0);
    EXPECT_EQ(removed, 6) << "four files and two folders";
    EXPECT_TRUE(present(inHome("Library/Logs/Adobe")));
}

// A link anywhere on the way to the folder refuses the emptying and deletes
// nothing, neither behind the link nor elsewhere.
TEST_F(Home, LinkInThePathIsRefused) {
    Scratch outside;
    const std::string pipFile = outside.file("pip-cache/wheel.whl", 100);
    const std::string adobeFile = outside.file("Logs/Adobe/x.log", 100);
    const std::string customFile = outside.file("build/DerivedData/Build.o", 100);
    // The three links sit in different places: here it is the folder itself, for Adobe it is the
    // parent Logs, and for Xcode it is a folder on the way to a location outside the home.
    fs::create_symlink(outside / "pip-cache", inHome(".cache/pip"));
    fs::create_symlink(outside / "Logs", inHome("Library/Logs"));
    const std::string linked = outside.link("via", outside / "build");
    setCustomDerivedData(plist_new_string((linked + "/DerivedData").c_str()));
    const auto cat = cleanup::catalogue(sys, false);
    // Existence is checked through links, so all three entries are in the catalogue. It is the
    // emptying that has to notice the links.
    ASSERT_EQ(namesOf(cat), (std::vector<std::string>{"Xcode DerivedData", "Adobe logs", "pip"}));
    for (const Junk& j : cat) EXPECT_EQ(j.empty(sys, cat), 1) << j.name;
    for (const std::string& f : {pipFile, adobeFile, customFile}) EXPECT_TRUE(present(f)) << f;
}

// The folder is put aside and another one takes its name between the checks and
// the emptying: the emptying refuses (counted, so "is empty" is never told) and
// neither folder loses a file.
TEST_F(Home, FolderSwappedAfterItsChecksIsRefused) {
    struct SwapsAfterJudging : platform::FakeSystem {
        std::string target;
        std::optional<platform::FileID> fileID(const std::string& path) override {
            // The identity is read before the swap. The caller is left with that of the first
            // folder, while the name already leads to the second.
            auto id = FakeSystem::fileID(path);
            if (path == target) {
                // This works once for each test: a second question about the same path would
                // throw, because the folder put aside is not empty and cannot be replaced by a
                // rename.
                fs::rename(target, target + ".aside");
                fs::create_directories(target);
                std::ofstream(target + "/new.whl") << "new";
            }
            return id;
        }
    } swapping;
    const std::string pip = inHome(".cache/pip");
    const std::string wheel = pip + "/wheel.whl";
    testing_support::makeParents(wheel);
    std::ofstream(wheel) << "wheel";
    const auto cat = cleanup::catalogue(swapping, false);
    const Junk* e = entry(cat, "pip");
    ASSERT_TRUE(e);
    // Set only after the catalogue is built. Until then the target is empty, so no question asked
    // while building can start the swap.
    swapping.target = e->url();
    EXPECT_EQ(e->empty(swapping, cat), 1);
    EXPECT_TRUE(present(pip + ".aside/wheel.whl"));
    EXPECT_TRUE(present(pip + "/new.whl"));
    // This name is not among those that TearDown removes, so it has to go here.
    fs::remove_all(pip + ".aside");
}

TEST_F(Home, FolderInICloudStorageIsRefused) {
    const std::string custom = inHome("Library/Mobile Documents/com~apple~CloudDocs/DerivedData");
    const std::string doc = custom + "/Notes.txt";
    testing_support::makeParents(doc);
    std::ofstream(doc) << "keep";
    // The path is absolute and ends in DerivedData, so it is accepted as the location and becomes
    // an entry. The refusal comes only when it is emptied.
    setCustomDerivedData(plist_new_string(custom.c_str()));
    const auto cat = cleanup::catalogue(sys, false);
    ASSERT_EQ(cat.size(), 1u);
    EXPECT_EQ(cat[0].path, custom);
    EXPECT_EQ(cat[0].empty(sys, cat), 1);
    EXPECT_TRUE(present(doc));
}

TEST_F(Home, FolderOutsideTheCatalogueIsRefused) {
    Scratch outside;
    const std::string mine = outside.file("mine/precious.txt", 10);
    const std::string pip = inHome(".cache/pip/wheel.whl");
    testing_support::makeParents(pip);
    std::ofstream(pip) << "wheel";
    const auto cat = cleanup::catalogue(sys, false);
    // The rows are a folder outside the home, a parent that holds the folders of real entries, and
    // two other spellings of pip's path. An entry is accepted by the text of its path and not by
    // its name.
    const Junk madeUp[] = {
        {"Mine", "", outside / "mine", std::nullopt, "", std::nullopt},
        {"Caches", "", "Library/Caches", std::nullopt, "", std::nullopt},
        // The same folder under another text is not the catalogue's entry either.
        {"pip", "", "Library/Caches/pip/", std::nullopt, "", std::nullopt},
        {"pip", "", inHome(".cache/pip"), std::nullopt, "", std::nullopt},
    };
    for (const Junk& j : madeUp) EXPECT_EQ(j.empty(sys, cat), 1) << j.path;
    EXPECT_TRUE(present(mine));
    EXPECT_TRUE(present(pip));
    // The true entry for the same folder is emptied without trouble, so the refusals above were
    // about the entries and not about the folder.
    EXPECT_EQ(entry(cat, "pip")->empty(sys, cat), 0);
    EXPECT_FALSE(present(pip));
}

TEST_F(Home, PlacesKeptWhenSomethingIsThere) {
    for (bool el : {false, true}) EXPECT_TRUE(cleanup::places(sys, el).empty());
    fs::create_directories(inHome("Library/Developer/CoreSimulator"));
    std::ofstream(inHome(".codex")) << "a file counts too";
    fs::create_directories(inHome(".local/share/Trash/files"));
    struct Row {
        const char *en, *el, *noteEn, *noteEl, *path;
    };
    const Row rows[] = {
        {"Xcode simulators", "Προσομοιωτές Xcode", "Virtual devices and their data",
         "Εικονικές συσκευές με τα δεδομένα τους", "Library/Developer/CoreSimulator"},
        {"Codex", "Codex", "Sessions and data", "Συνεδρίες και δεδομένα", ".codex"},
        // On this host the user's Trash is the desktop's home trash.
        {"Trash", "Κάδος", "Empty it from the file manager", "Αδειάζει από τη διαχείριση αρχείων",
         ".local/share/Trash/files"},
    };
    for (bool el : {false, true}) {
        // The three places were made in another way each, two as folders and .codex as a file, and
        // each has to be listed with its text in the language asked for.
        const auto list = cleanup::places(sys, el);
        ASSERT_EQ(list.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(list[i].name, el ? rows[i].el : rows[i].en);
            EXPECT_EQ(list[i].note, el ? rows[i].noteEl : rows[i].noteEn);
            EXPECT_EQ(list[i].path, rows[i].path);
            EXPECT_EQ(list[i].url(), inHome(rows[i].path));
            EXPECT_FALSE(list[i].size);
        }
    }
    fs::create_directories(inHome("Library/Application Support/MobileSync/Backup"));
    const auto four = cleanup::places(sys, true);
    // The new place appears second although it was made last, so the order is that of the table
    // here too.
    ASSERT_EQ(four.size(), 4u);
    EXPECT_EQ(four[1].name, "Αντίγραφα iPhone και iPad");
    EXPECT_EQ(four[1].note, platform::shown(platform::Text::backupsNote).el);
    EXPECT_EQ(four[1].path, "Library/Application Support/MobileSync/Backup");
}

// The one test that builds the process catalogue: it is taken from what exists on
// first use and stays as it was for the rest of the run.
TEST_F(Home, ProcessCatalogue) {
    const std::string wheel = inHome(".cache/pip/wheel.whl");
    testing_support::makeParents(wheel);
    std::ofstream(wheel) << "wheel";
    // The first call fixes the catalogue for the whole process. A test that called Junk::all
    // earlier would fix it with another home, and the comparison below would fail.
    const auto& all = Junk::all(sys);
    ASSERT_EQ(namesOf(all), std::vector<std::string>{"pip"});
    EXPECT_EQ(all[0].note, "Packages that download again when needed");
    fs::create_directories(inHome("Library/Logs/Adobe"));
    // Compares addresses: the second call must return the same object and not an equal copy.
    EXPECT_EQ(&Junk::all(sys), &all);
    EXPECT_EQ(namesOf(Junk::all(sys)), std::vector<std::string>{"pip"});
    // Adobe logs came too late: not in the catalogue, so refused.
    const std::string log = inHome("Library/Logs/Adobe/a.log");
    std::ofstream(log) << "log";
    // Index 2 is Adobe logs in the fixed order that CandidatesInBothLanguages checks. Candidates
    // include what does not exist in the catalogue, which is how this entry can be had at all.
    const Junk adobe = cleanup::candidates(sys, false)[2];
    // Without a catalogue given, the entry is checked against the one of the process.
    EXPECT_EQ(adobe.empty(sys), 1);
    EXPECT_TRUE(present(log));
    EXPECT_EQ(all[0].empty(sys), 0);
    EXPECT_FALSE(present(wheel));
    EXPECT_TRUE(present(inHome(".cache/pip")));
}

TEST(EmptyContents, EveryChildGoesTheFolderAndTheOutsideStay) {
    Scratch s;
    Scratch outside;
    const std::string outFile = outside.file("secret.txt", 100);
    const std::string outDeep = outside.file("folder/deep.txt", 100);
    const std::string cache = s.dir("cache");
    s.file("cache/.hidden", 10);
    s.file("cache/sub/a/b.bin", 1000);
    s.file("cache/sub/.c", 10);
    // The three links lead to a file, to a folder and to nothing. Each must go as a link:
    // following the second would delete deep.txt outside.
    s.link("cache/to-file", outFile);
    s.link("cache/to-folder", outside / "folder");
    s.link("cache/dangling", outside / "nothing");
    const std::string neighbour = s.file("neighbour.txt", 10);
    platform::HostSystem sys;
    EXPECT_EQ(Junk::emptyContents(sys, cache), 0);
    EXPECT_TRUE(sys.contents(cache).empty());
    EXPECT_TRUE(present(cache));
    for (const std::string& f : {outFile, outDeep, neighbour}) EXPECT_TRUE(present(f)) << f;
    // Already empty, missing, or not a folder: nothing to do.
    EXPECT_EQ(Junk::emptyContents(sys, cache), 0);
    EXPECT_EQ(Junk::emptyContents(sys, s / "missing"), 0);
    // Given a file, the call reports no failure and must not delete the file either.
    EXPECT_EQ(Junk::emptyContents(sys, neighbour), 0);
    EXPECT_TRUE(present(neighbour));
}

// Two children that the user cannot remove: every other child goes and the result
// counts the two. Root may remove anything, so the emptying runs as nobody.
TEST(EmptyContents, ChildrenThatCannotBeRemovedAreCounted) {
    Scratch s;
    const std::string cache = s.dir("cache");
    s.file("cache/locked1/inside.txt", 10);
    s.file("cache/locked2/deep/inside.txt", 10);
    s.file("cache/free.txt", 10);
    s.file("cache/free/inside.txt", 10);
    s.file("cache/.hidden", 10);
    const bool root = geteuid() == 0;
    if (root) {
        // Lets the other user pass through the scratch folder to reach the cache inside it.
        chmod(s.path().c_str(), 0755);
        for (const auto& e : fs::recursive_directory_iterator(cache))
            ASSERT_EQ(lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
        // The iterator above visits what is inside the folder but not the folder itself, so its
        // owner is changed separately. Without that the other user could not remove even the free
        // children.
        ASSERT_EQ(lchown(cache.c_str(), 65534, 65534), 0);
    }
    // Removing an entry needs write permission on the folder that holds it, not on the entry.
    // Without it inside.txt stays in locked1 and "deep" stays in locked2, while "deep" itself is
    // still writable and can lose its file.
    chmod((s / "cache/locked1").c_str(), 0555);
    chmod((s / "cache/locked2").c_str(), 0555);
    auto run = [&] {
        platform::HostSystem sys;
        return Junk::emptyContents(sys, cache);
    };
    int failures = -1;
    if (!root) {
        failures = run();
    } else {
        // Giving up root cannot be undone, so a child does it and the test process keeps its
        // rights.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The group must change first, while the process is still root. Status 100 tells a
            // failed change apart from the 2 that is expected.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
            // The number of failures travels as the exit status, which keeps only 8 bits. That is
            // enough for the few children made here.
            _exit(run());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        failures = WEXITSTATUS(status);
    }
    // The count is one for each child of the cache that stays, here locked1 and locked2, and not
    // one for each file or folder left inside them.
    EXPECT_EQ(failures, 2);
    EXPECT_TRUE(present(s / "cache/locked1/inside.txt"));
    // Inside a folder that stays, what can go goes.
    EXPECT_TRUE(present(s / "cache/locked2/deep"));
    EXPECT_FALSE(present(s / "cache/locked2/deep/inside.txt"));
    for (const char* gone : {"cache/free.txt", "cache/free", "cache/.hidden"})
        EXPECT_FALSE(present(s / gone)) << gone;
}

// While the folder is emptied another thread keeps swapping one of its folders for
// a link to a folder outside. The outside folder must come through every time.
TEST(EmptyContents, FolderSwappedForALinkNeverRedirectsTheDeletion) {
    // Tries a direct child of the folder first and then one a level deeper, which is reached
    // through another folder.
    for (const std::string swapped : {"a", "a/b"}) {
        // Whether a swap falls between two steps of the emptying is a matter of timing, so one
        // round would prove little.
        for (int round = 0; round < 100; ++round) {
            Scratch s;
            Scratch outside;
            std::vector<std::string> kept;
            outside.dir("inner");
            for (const char* f : {"f0", "f1", "f2", "f3", "inner/deep.txt"}) {
                kept.push_back(outside / f);
                std::ofstream(kept.back()) << "keep";
            }
            const std::string cache = s.dir("cache");
            s.dir("cache/a/b/c");
            // Makes 60 files on three levels, so that the emptying lasts long enough for swaps to
            // happen in the middle of it.
            for (int i = 0; i < 20; ++i)
                for (const char* f : {"cache/a/x", "cache/a/b/y", "cache/a/b/c/z"})
                    std::ofstream(s / (f + std::to_string(i))) << "data";
            // The link waits beside the folder; each exchange swaps the two names.
            const std::string link = s.link("swap", outside.path());
            const std::string target = cache + "/" + swapped;
            // Tried once, before any thread starts, because not every file system supports the
            // exchange. If it works, the names simply begin swapped. Without this check the wait
            // for two swaps below would have no end there.
            if (round == 0 &&
                renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) != 0)
                GTEST_SKIP() << "this file system cannot exchange names";
            std::atomic<bool> done{false};
            std::atomic<int> swaps{0};
            std::thread swapper([&] {
                while (!done.load()) {
                    // An exchange needs both names to exist. Once the emptying has removed the
                    // target, further attempts fail and are not counted.
                    if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(),
                                  RENAME_EXCHANGE) == 0)
                        swaps.fetch_add(1);
                }
            });
            // Let the swapping get going before the emptying starts.
            while (swaps.load() < 2) std::this_thread::yield();
            platform::HostSystem sys;
            (void)Junk::emptyContents(sys, cache);
            // The swapper has to stop and be joined before the checks, so that nothing moves while
            // they look. Destroying a thread that is still joinable would also end the program.
            done = true;
            swapper.join();
            // The files are looked up through the outside folder's own path, which the swapping
            // does not touch.
            for (const std::string& f : kept)
                ASSERT_TRUE(present(f))
                    << f << " lost in round " << round << " swapping " << swapped;
            ASSERT_TRUE(present(cache));
        }
    }
}
