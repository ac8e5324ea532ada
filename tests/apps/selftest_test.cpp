// The --selftest mode of the real program on a scratch home and its real Trash.
#include "tests/apps/bundles.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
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

struct Home {
    Scratch home;
    Home() {
        for (const char* d :
             {"Library/Caches", "Library/Mobile Documents/com~apple~CloudDocs", "Applications"})
            home.dir(d);
    }
    std::string base() const { return home / "app.roomwell.Roomwell-selftest"; }
    std::string caches(const std::string& name) const { return home / ("Library/Caches/" + name); }
    bool emptyFolder(const std::string& rel) const {
        return fs::is_directory(home / rel) && fs::is_empty(home / rel);
    }
    // Nothing of the run is left: no scratch folder, no leftovers, an empty Trash.
    void expectNothingLeft() const {
        EXPECT_FALSE(fs::exists(fs::symlink_status(base())));
        EXPECT_FALSE(fs::exists(caches("app.roomwell.Roomwell-selftest")));
        EXPECT_FALSE(fs::exists(caches("app.roomwell.Roomwell-selftest-other")));
        EXPECT_TRUE(fs::is_empty(home / "Library/Caches"));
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
             (void)lchown(h.base().c_str(), 65534, 65534);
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
