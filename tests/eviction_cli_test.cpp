// SPDX-License-Identifier: GPL-3.0-or-later
// The --plan/--clean report and the --info line, from the real binary on a scratch
// home, and in-process with the simulated file provider.
#include "app/modes.h"
#include "core/foundation.h"
#include "platform/fake.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using testing_support::ProgramResult;
using testing_support::runProgram;
using testing_support::Scratch;

namespace {

// Compares whole reports, byte for byte, with text built from the sizes the test files really
// occupy on disk. The first tests start the program as a child with a scratch home, where files
// count as not uploaded and nothing is removed. The fixture tests call the command directly with a
// simulated provider, which lets files be uploaded, evicted or refused. Those share one cloud
// folder in the process, so it is emptied around each test. Sizes are read before the command
// runs, because a clean changes what is local.
const char* const cloud = "Library/Mobile Documents/com~apple~CloudDocs";

// Runs the program with its own HOME and language; gives its standard output.
std::string runBinary(const std::vector<std::string>& args, const std::string& home,
                      const std::string& language) {
    const ProgramResult r =
        runProgram({.args = args, .home = home, .env = {"LANGUAGE=" + language}});
    // A non-zero exit is recorded with the program's error text, but the output is still returned,
    // so the caller's comparison runs too.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Gives the allocated size, not the length: st_blocks counts units of 512 bytes whatever the file
// system's own block size. With 4096-byte blocks, a fully allocated file of 300000 bytes takes 74
// of them, so st_blocks is 592 and the result 303104. The zeroed struct makes a failed lstat count
// as 0.
int64_t localOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

// The attribute has an empty value, so its presence alone is the mark. A failed assertion here
// only returns from this helper; the calling test goes on.
void pin(const std::string& path) {
    ASSERT_EQ(lsetxattr(path.c_str(), "user.com.apple.fileprovider.pinned#PX", "", 0, 0), 0);
}

// Removes a folder below the one open at parent, relative to descriptors only, so
// trees deeper than a path can name go too; never follows a link.
void removeBelow(int parent, const char* name) {
    // A link or a plain file fails to open here, and the AT_REMOVEDIR call at the end then fails
    // on it as well, leaving it in place.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        // The stream takes over fd, so closedir releases it and no separate close may follow.
        DIR* dir = fdopendir(fd);
        // Names are gathered before anything is unlinked, since readdir does not promise which
        // entries it returns once the folder changes during the scan.
        std::vector<std::pair<std::string, bool>> entries;
        while (dirent* e = readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") entries.emplace_back(n, e->d_type == DT_DIR);
        }
        for (auto& [n, isDir] : entries) {
            if (isDir)
                removeBelow(dirfd(dir), n.c_str());
            else
                unlinkat(dirfd(dir), n.c_str(), 0);
        }
        closedir(dir);
    }
    // Only an empty folder can be removed this way, so this has to come after its contents are
    // gone.
    unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

TEST(EvictionCommand, ReportLinesInBothLanguages) {
    Scratch home;
    const std::string root = home.dir(cloud);
    const std::string report = home.file(std::string(cloud) + "/Docs/report.pdf", 300000);
    const std::string kept = home.dir(std::string(cloud) + "/Keep");
    const std::string inKept = home.file(std::string(cloud) + "/Keep/a.bin", 200000);
    // The mark goes on the folder, not on the file in it. The report must then count the file's
    // bytes as kept but name the folder in its "kept:" line.
    pin(kept);
    const std::string notes = home.file(std::string(cloud) + "/notes.txt", 100000);
    const std::string ds = home.file(std::string(cloud) + "/.DS_Store", 50000);
    home.file(std::string(cloud) + "/empty.txt", 0);
    // The .DS_Store file takes part in the local total although no line lists it and the waiting
    // count is 2, not 3. The empty file adds nothing and is not listed either.
    const int64_t local = localOf(report) + localOf(inKept) + localOf(notes) + localOf(ds);

    struct Lang {
        const char* code;
        bool greek;
        const char* nothing;
        const char* keptSentence;
        const char* waitingSentence;
    };
    const Lang langs[] = {
        {"en", false, "Nothing to remove.", " stayed because of Keep Downloaded.",
         "Not uploaded yet: 2"},
        {"el", true, "Δεν υπήρχε κάτι να αφαιρεθεί.", " έμειναν επειδή έχουν Keep Downloaded.",
         "Δεν έχουν ανέβει ακόμα: 2"},
    };
    struct Case {
        std::vector<std::string> args;
        const char* label;
        // False where the report must leave out the kept and waiting sentences along with the path
        // lists.
        bool examined;
    };
    // With both flags the label is CLEAN. A negative grace is accepted and still gives the full
    // report, while a limit of 0 cuts it down to the totals.
    const Case cases[] = {
        {{"--plan"}, "PLAN", true},
        {{"--clean"}, "CLEAN", true},
        {{"--plan", "--clean"}, "CLEAN", true},
        {{"--plan", "--grace", "-5"}, "PLAN", true},
        {{"--plan", "--limit", "x", "--limit", "0"}, "PLAN", true}, // the first --limit counts
        {{"--clean", "--limit", "0"}, "CLEAN", false},
    };
    for (const Lang& lang : langs) {
        const std::string zero = core::gb(0, lang.greek);
        for (const Case& c : cases) {
            std::string want = std::string(c.label) + " local " + core::gb(local, lang.greek) +
                               " -> " + core::gb(local, lang.greek) + "\n";
            if (c.examined) {
                want += std::string(lang.nothing) + " " + core::gb(localOf(inKept), lang.greek) +
                        lang.keptSentence + " " + lang.waitingSentence + "\n";
                // The space before the line break is part of the format: the refusal message
                // follows it when there is one.
                want += "items 0 bytes " + zero + " refused 0 \n";
                want += "kept: " + kept + "\n";
                want += "not uploaded: " + report + "\n";
                want += "not uploaded: " + notes + "\n";
            } else {
                want += std::string(lang.nothing) + "\n";
                want += "items 0 bytes " + zero + " refused 0 \n";
            }
            EXPECT_EQ(runBinary(c.args, home.path(), lang.code), want)
                << lang.code << " " << c.args.back();
        }
    }
    // Nothing was removed: the host refuses no copy it never tries.
    EXPECT_EQ(localOf(report) + localOf(inKept) + localOf(notes) + localOf(ds), local);
}

TEST(EvictionCommand, AMissingICloudDriveFolderGivesEmptyTrees) {
    Scratch home;
    // The zero sizes are spelled out rather than built with core::gb, so their wording is checked
    // in both languages.
    EXPECT_EQ(
        runBinary({"--plan"}, home.path(), "en"),
        "PLAN local Zero KB -> Zero KB\nNothing to remove.\nitems 0 bytes Zero KB refused 0 \n");
    EXPECT_EQ(runBinary({"--clean"}, home.path(), "el"),
              "CLEAN local Μηδέν KB -> Μηδέν KB\nΔεν υπήρχε κάτι να αφαιρεθεί.\n"
              "items 0 bytes Μηδέν KB refused 0 \n");
}

TEST(EvictionCommand, ATreeDeeperThanAPathCanNameIsDecidedWhole) {
    // A tree deeper than a path can name: its deep file is asked about relative to its
    // folder, so its keep state is told like any other.
    Scratch home;
    const std::string root = home.dir(cloud);
    // Each level adds 201 bytes with its slash, so 25 levels add 5025, past a PATH_MAX of 4096,
    // while each name stays within the 255 bytes a name may have.
    const std::string component(200, 'd');
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    std::string path = root;
    // Each folder is made and opened relative to the one above, because a call with the full path
    // would fail once it grew too long. The path string is kept only for the expected report.
    for (int depth = 0; depth < 25; ++depth) {
        ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
        const int next = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += "/" + component;
    }
    ASSERT_GT(path.size(), size_t(PATH_MAX));
    const int file = openat(fd, "deep.bin", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    const std::string data(100000, 'x');
    ASSERT_EQ(write(file, data.data(), data.size()), ssize_t(data.size()));
    struct stat st {};
    // The size comes from the open descriptor, as localOf would need a path that lstat cannot
    // take.
    fstat(file, &st);
    close(file);
    close(fd);
    const std::string local = core::gb(int64_t(st.st_blocks) * 512, false);

    EXPECT_EQ(runBinary({"--clean"}, home.path(), "en"),
              "CLEAN local " + local + " -> " + local +
                  "\nNothing to remove. Not uploaded yet: 1\nitems 0 bytes Zero KB refused 0 "
                  "\nnot uploaded: " +
                  path + "/deep.bin\n");

    // The tree is taken down through descriptors for the same reason it was built through them.
    const int rootFd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    removeBelow(rootFd, component.c_str());
    close(rootFd);
}

TEST(InfoLine, NamesThePrivateCallsTheLanguageAndTheSystem) {
    Scratch home;
    // Asked in this process on the same machine, so the expected version text follows the host
    // instead of being fixed.
    const std::string os = platform::HostSystem().osVersion();
    EXPECT_EQ(runBinary({"--info"}, home.path(), "en"),
              "private calls: false language: en " + os + "\n");
    EXPECT_EQ(runBinary({"--info"}, home.path(), "el"),
              "private calls: false language: el " + os + "\n");
}

// In-process, with the simulated file provider over this process's scratch home.
class EvictionCommandWithProvider : public ::testing::Test {
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Empties the cloud folder but leaves the folder itself. With the error code overloads a
    // missing root gives an empty loop instead of an exception.
    static void clear() {
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(core::cloudRoot(), ec))
            std::filesystem::remove_all(e.path(), ec);
    }
    // Static, so that a local provider type without a fixture object can create files too.
    static std::string file(const std::string& rel, int64_t size, bool uploaded) {
        const std::string p = core::cloudRoot() + "/" + rel;
        testing_support::makeParents(p);
        const std::string data(size_t(size), 'x');
        FILE* f = std::fopen(p.c_str(), "w");
        std::fwrite(data.data(), 1, data.size(), f);
        std::fclose(f);
        if (uploaded) platform::FakeSystem::setUploaded(p, true);
        return p;
    }
    std::string command(const app::Args& args) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(app::evictionCommand(args, sys, out, err), 0);
        EXPECT_EQ(err.str(), "");
        return out.str();
    }
    // Its evicted list grows across the commands of one test; each test gets a new fixture object
    // and so starts with an empty list.
    platform::FakeSystem sys;
};

TEST_F(EvictionCommandWithProvider, PlanAndCleanOverUploadedFiles) {
    const std::string a = file("a.bin", 300000, true);
    const std::string b = file("Folder/b.bin", 200000, true);
    const std::string failing = file("c.bin", 100000, true);
    // This attribute makes the simulated provider refuse the file, which shows only when a clean
    // really tries it.
    lsetxattr(failing.c_str(), "user.rw.evictfail", "1", 1, 0);
    const std::string waiting = file("d.bin", 50000, false);
    const int64_t total = localOf(a) + localOf(b) + localOf(failing) + localOf(waiting);
    const std::string freed = core::gb(localOf(a) + localOf(b));
    const std::string tail = "not uploaded: " + waiting + "\n";

    // Planned now (grace 0): a and b would go, c too, since a dry pass tries nothing.
    EXPECT_EQ(command({"rw", "--plan", "--grace", "0"}),
              "PLAN local " + core::gb(total) + " -> " + core::gb(total) + "\nFreed " +
                  core::gb(total - localOf(waiting)) + ". Not uploaded yet: 1\nitems 3 bytes " +
                  core::gb(total - localOf(waiting)) + " refused 0 \n" + tail);
    // The default grace of an hour spares files made just now.
    EXPECT_EQ(command({"rw", "--clean"}),
              "CLEAN local " + core::gb(total) + " -> " + core::gb(total) +
                  "\nNothing to remove. " + core::gb(total - localOf(waiting)) +
                  " used recently. Not uploaded yet: 1\nitems 0 bytes Zero KB refused 0 \n" + tail);
    // Neither the plan nor the clean with the default grace may have evicted anything, so what the
    // list holds later comes from the last command alone.
    EXPECT_TRUE(sys.evicted.empty());
    EXPECT_EQ(command({"rw", "--clean", "--grace", "0"}),
              "CLEAN local " + core::gb(total) + " -> " +
                  core::gb(localOf(failing) + localOf(waiting)) + "\nFreed " + freed +
                  ". Not uploaded yet: 1 macOS refused: 1\nitems 2 bytes " + freed +
                  " refused 1 The file couldn’t be evicted. (256)\n" + tail);
    // The refused file is absent, and the order is that of the pass.
    EXPECT_EQ(sys.evicted, (std::vector<std::string>{a, b}));
}

TEST_F(EvictionCommandWithProvider, APlanMeasuresAgainAfterItsPass) {
    // The pass decides over the walk that measured "before"; "after" is a walk of its
    // own, so a file that arrives while the pass runs is in "after" and nowhere else.
    struct ArrivingDuringThePass : platform::FakeSystem {
        std::string arrived;
        platform::ItemStatus itemStatus(const std::string& path) override {
            // The guard makes this happen once, at the first status question, when the "before"
            // figure has already been taken.
            if (arrived.empty()) arrived = file("arrived.bin", 2000000, true);
            return FakeSystem::itemStatus(path);
        }
    } arriving;
    // The pass needs at least one file to ask about, or the override would not be called and
    // nothing would arrive.
    const std::string a = file("a.bin", 300000, true);
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(app::evictionCommand({"rw", "--plan", "--grace", "0"}, arriving, out, err), 0);
    // Shows that the override ran before the report is judged.
    ASSERT_FALSE(arriving.arrived.empty());
    // The new file raises only the figure after the arrow; the freed size and the count of 1 still
    // cover a.bin alone.
    EXPECT_EQ(out.str(), "PLAN local " + core::gb(localOf(a)) + " -> " +
                             core::gb(localOf(a) + localOf(arriving.arrived)) + "\nFreed " +
                             core::gb(localOf(a)) + ".\nitems 1 bytes " + core::gb(localOf(a)) +
                             " refused 0 \n");
}
