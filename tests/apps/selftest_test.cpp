// SPDX-License-Identifier: GPL-3.0-or-later
// The --selftest mode of the real program on a scratch home and its real Trash.
#include "tests/apps/bundles.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

const char* const rules[] = {
    "cache emptied, folder and neighbour kept",
    "a folder outside the list is refused",
    "large file found",
    "large file is in the Trash",
    "a file in iCloud Drive is refused",
    "bad identifiers are refused",
    "app and its own leftovers moved, similar name kept",
};

// The seven lines, with the rules of the given numbers (1-based) failed; the
// seventh line fails as "app removal".
std::string lines(std::initializer_list<int> failed) {
    std::string out;
    for (int i = 1; i <= 7; ++i) {
        const bool fail = std::find(failed.begin(), failed.end(), i) != failed.end();
        out += fail ? "FAIL " : "ok   ";
        out += fail && i == 7 ? "app removal" : rules[i - 1];
        out += "\n";
    }
    return out;
}

// A home as this host lays one out: no Library folder. The temporary folder is
// the home itself (runRoomwell), so the scratch folder lies in it.
struct Home {
    Scratch home;
    Home() {
        for (const char* d : {".cache", ".config", ".local/share", "Applications"}) home.dir(d);
    }
    std::string base() const { return home / "app.roomwell.Roomwell-selftest"; }
    bool emptyFolder(const std::string& rel) const {
        return fs::is_directory(home / rel) && fs::is_empty(home / rel);
    }
    // Nothing of the run is left: no scratch folder with the app's leftovers inside
    // it, and no Library folder made in the home.
    void expectNothingLeft() const {
        EXPECT_FALSE(fs::exists(fs::symlink_status(base())));
        EXPECT_FALSE(fs::exists(fs::symlink_status(home / "Library")));
    }
};

TEST(SelfTest, EveryRuleHoldsAndNothingIsLeftBehindInEitherLanguage) {
    for (const char* language : {"en", "el"}) {
        Home h;
        EXPECT_EQ(testing_support::runRoomwell("--selftest", h.home.path(), language), lines({}))
            << language;
        h.expectNothingLeft();
        EXPECT_TRUE(h.emptyFolder(".local/share/Trash/files"));
        EXPECT_TRUE(h.emptyFolder(".local/share/Trash/info"));
    }
}

TEST(SelfTest, AScratchFolderLeftByAnEarlierRunIsReusedAndDeleted) {
    Home h;
    h.home.file("app.roomwell.Roomwell-selftest/old/stale.txt", 10);
    h.home.dir("app.roomwell.Roomwell-selftest/SelfTest.app/Contents");
    EXPECT_EQ(testing_support::runRoomwell("--selftest", h.home.path(), "en"), lines({}));
    h.expectNothingLeft();
}

TEST(SelfTest, WithoutATrashTheMovesFailAndTheScratchStillGoes) {
    Home h;
    // The data folder is a file, so no Trash can be made in it.
    const std::string data = h.home.file("not-a-folder");
    EXPECT_EQ(testing_support::runRoomwell("--selftest", h.home.path(), "en",
                                           {"XDG_DATA_HOME=" + data}, 1),
              lines({4, 7}));
    h.expectNothingLeft();
}

// A temporary folder reached through a link: the scratch folder is named through
// real folders, so its rules hold and it is deleted again.
TEST(SelfTest, ATemporaryFolderBehindALinkWorksAndIsCleanedUp) {
    Home h;
    Scratch other;
    const std::string link = other.link("tmp", h.home.path());
    EXPECT_EQ(testing_support::runRoomwell("--selftest", h.home.path(), "en", {"TMPDIR=" + link}),
              lines({}));
    h.expectNothingLeft();
}

// A reader that goes away ends the program only after the clean-up: nothing of the
// run is left in the home or in the Trash.
TEST(SelfTest, WithItsReaderGoneItStillCleansUpAndEndsSilently) {
    Home h;
    const std::string home = h.home.path();
    const auto r = testing_support::runProgram(
        {.args = {"--selftest"},
         .home = home,
         .env = {"TMPDIR=" + home, "LANGUAGE=en", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
         .cleanEnvironment = true,
         .closedOutput = true});
    EXPECT_EQ(r.signal, SIGPIPE);
    EXPECT_EQ(r.err, "");
    h.expectNothingLeft();
    EXPECT_TRUE(h.emptyFolder(".local/share/Trash/files"));
    EXPECT_TRUE(h.emptyFolder(".local/share/Trash/info"));
}

// A scratch folder someone else could have planted is not used, and what it leads
// to is neither emptied nor deleted.
TEST(SelfTest, AScratchFolderThatIsNotTheUsersOwnIsLeftAlone) {
    struct Case {
        const char* why;
        std::function<void(const Home&, const std::string& victim)> plant;
    };
    const Case cases[] = {
        {"a link",
         [](const Home& h, const std::string& victim) { fs::create_symlink(victim, h.base()); }},
        {"writable by others",
         [](const Home& h, const std::string& victim) {
             fs::create_directories(h.base());
             chmod(h.base().c_str(), 0777);
             fs::create_symlink(victim + "/cache", h.base() + "/cache");
         }},
        {"another user's",
         [](const Home& h, const std::string& victim) {
             fs::create_directories(h.base());
             fs::create_symlink(victim + "/cache", h.base() + "/cache");
             [[maybe_unused]] const int given = lchown(h.base().c_str(), 65534, 65534);
         }},
    };
    for (const Case& c : cases) {
        if (std::string(c.why) == "another user's" && geteuid() != 0) continue;
        Home h;
        Scratch victim;
        const std::string precious = victim.file("cache/precious.txt", 10);
        victim.file("keep", 10);
        c.plant(h, victim.path());
        EXPECT_EQ(testing_support::runRoomwell("--selftest", h.home.path(), "en", {}, 1),
                  lines({1, 2, 3, 4, 7}))
            << c.why;
        EXPECT_TRUE(fs::exists(precious)) << c.why;
        EXPECT_TRUE(fs::exists(victim / "keep")) << c.why;
        EXPECT_TRUE(fs::exists(fs::symlink_status(h.base()))) << c.why;
        fs::remove_all(h.base());
    }
}

} // namespace

namespace {

// Runs --selftest with HOME, TMPDIR and the given settings only, in `cwd`.
std::string selfTestIn(const std::string& home, const std::string& tmp,
                       const std::vector<std::string>& extra, const std::string& cwd) {
    testing_support::ProgramRun run{.args = {"--selftest"},
                                    .env = {"HOME=" + home, "TMPDIR=" + tmp, "LANGUAGE=en",
                                            "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
                                    .cwd = cwd,
                                    .cleanEnvironment = true,
                                    .timeout = std::chrono::milliseconds(30000)};
    run.env.insert(run.env.end(), extra.begin(), extra.end());
    const testing_support::ProgramResult r = testing_support::runProgram(run);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

std::string contentOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Items of the user already in a trash: one named like the self-check's scratch
// file and one like its app, each with its record. Returns their paths.
std::vector<std::string> userItemsIn(const std::string& trash) {
    std::vector<std::string> made;
    for (const char* name : {"big.mov", "SelfTest.app"}) {
        const std::string item = trash + "/files/" + name;
        testing_support::writeFile(item, 64);
        std::ofstream(trash + "/info/" + name + ".trashinfo")
            << "[Trash Info]\nPath=/home/someone/Movies/" << name
            << "\nDeletionDate=2026-01-02T03:04:05\n";
        made.push_back(item);
        made.push_back(trash + "/info/" + name + ".trashinfo");
    }
    return made;
}

} // namespace

// Wherever XDG_DATA_HOME points (relative and empty values are ignored), the
// self-check uses the home trash, makes nothing in the working folder, and takes
// out of the Trash only what it put there: the user's items, even those named like
// its own, stay as they were.
TEST(SelfTest, UsesTheHomeTrashAndTakesOutOnlyItsOwnItems) {
    struct Case {
        const char* why;
        std::optional<std::string> data; // XDG_DATA_HOME below the home; nullopt: unset
        bool absolute;
        std::string trash; // below the home
        bool userItems;
    };
    const Case cases[] = {
        {"absolute, not made yet", "fresh/share", true, "fresh/share/Trash", false},
        {"absolute", ".local/share", true, ".local/share/Trash", true},
        {"unset", std::nullopt, false, ".local/share/Trash", true},
        {"relative", "rel/share", false, ".local/share/Trash", true},
        {"empty", "", false, ".local/share/Trash", true},
    };
    for (const Case& c : cases) {
        Home h;
        Scratch work;
        const std::string trash = h.home / c.trash;
        std::map<std::string, std::string> before;
        if (c.userItems) {
            fs::create_directories(trash + "/info");
            for (const std::string& p : userItemsIn(trash)) before[p] = contentOf(p);
        }
        std::vector<std::string> extra;
        if (c.data) extra.push_back("XDG_DATA_HOME=" + (c.absolute ? h.home / *c.data : *c.data));
        EXPECT_EQ(selfTestIn(h.home.path(), h.home.path(), extra, work.path()), lines({})) << c.why;
        h.expectNothingLeft();
        EXPECT_TRUE(fs::is_empty(work.path())) << c.why << ": made in the working folder";
        EXPECT_FALSE(fs::exists(h.home / "rel")) << c.why;
        // A trash made by the move is the user's alone.
        struct stat st {};
        ASSERT_EQ(stat(trash.c_str(), &st), 0) << c.why;
        if (!c.userItems) {
            EXPECT_EQ(st.st_mode & 0777, 0700u) << c.why;
        }
        // Only the user's items are left in the Trash, unchanged.
        size_t left = 0;
        for (const char* sub : {"/files", "/info"})
            for (const auto& e : fs::directory_iterator(trash + sub)) {
                ++left;
                EXPECT_TRUE(before.count(e.path().string())) << c.why << ": " << e.path();
            }
        EXPECT_EQ(left, before.size()) << c.why;
        for (const auto& [p, content] : before) EXPECT_EQ(contentOf(p), content) << c.why << p;
    }
}

// A temporary folder whose name is not UTF-8, beside a folder with the name a
// lossy conversion gives it: the self-check works in its own and never touches the
// look-alike, whose files are named like its scratch files.
TEST(SelfTest, ATemporaryFolderThatIsNotUtf8IsTheOneUsed) {
    Home h;
    Scratch work;
    const std::string tmp = h.home / "t\xe9mp";
    const std::string lookalike = h.home / "t\xef\xbf\xbdmp/app.roomwell.Roomwell-selftest";
    testing_support::writeFile(lookalike + "/big.mov", 1000);
    testing_support::writeFile(lookalike + "/keep", 10);
    testing_support::writeFile(lookalike + "/cache/mine.txt", 10);
    testing_support::writeFile(lookalike + "/SelfTest.app/Contents/Info.plist", 10);
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator(lookalike))
        if (e.is_regular_file()) before[e.path().string()] = contentOf(e.path().string());
    EXPECT_EQ(
        selfTestIn(h.home.path(), tmp, {"XDG_DATA_HOME=" + h.home / ".local/share"}, work.path()),
        lines({}));
    for (const auto& [p, content] : before) {
        EXPECT_TRUE(fs::exists(p)) << p;
        EXPECT_EQ(contentOf(p), content) << p;
    }
    EXPECT_FALSE(fs::exists(tmp + "/app.roomwell.Roomwell-selftest"));
    EXPECT_TRUE(h.emptyFolder(".local/share/Trash/files"));
    EXPECT_TRUE(h.emptyFolder(".local/share/Trash/info"));
}
