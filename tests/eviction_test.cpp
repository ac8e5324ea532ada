// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/bridge.h"
#include "core/cleaner.h"
#include "platform/fake.h"
#include "platform/package.h"
#include "tests/support/fake_runtime.h"
#include "tests/support/scratch.h"
#include "tests/support/waiting_child.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using core::Cleaner;
using core::Outcome;
using platform::FakeSystem;
using testing_support::Scratch;

namespace {

// Stands for a pass without a limit. Tests that need the limit to bite pass small values instead:
// 0 ends the pass before its first item, 1 ends it after its first removal.
constexpr int64_t noLimit = INT64_MAX;

// The simulated file provider, with a log of every item request the pass makes.
class RecordingSystem : public FakeSystem {
public:
    std::vector<std::string> asked; // "status ", "keep ", "open ", "evict " + path
    // Paths whose keep probe answers `failed`, so the pass can't learn whether the item is to be
    // kept.
    std::set<std::string> stateFails;
    // Errors handed back by path in place of an eviction. An entry stays in force for each later
    // attempt on that path.
    std::map<std::string, platform::Error> evictErrors;

    // The host's package rule.
    std::optional<bool> isPackage(const std::string& path) override {
        // Uses the platform's real rule on the real folders in the scratch tree, so a test makes a
        // package by its name or its layout and not by a flag on the fake.
        return platform::isPackageFolder(path);
    }
    // A plain listing, which the fake's package eviction walks.
    std::vector<platform::DirEntry> contents(const std::string& dir) override {
        std::vector<platform::DirEntry> out;
        // With the error code passed in, a folder that can't be opened gives an empty list instead
        // of an exception.
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            out.push_back({e.path().string(), e.is_directory(ec) && !e.is_symlink(ec)});
        return out;
    }
    // Like the other overrides here, this logs the request before it is answered, so a request
    // that then fails still shows up in `asked`.
    platform::ItemStatus itemStatus(const std::string& path) override {
        record("status " + path);
        return FakeSystem::itemStatus(path);
    }
    platform::AttrProbe probeAttribute(const std::string& path, const std::string& name) override {
        // The attribute's name is left out of the log. A pass that probed two names on one item
        // would show two equal "keep" entries and break the exact lists the tests compare with.
        record("keep " + path);
        if (stateFails.count(path)) return platform::AttrProbe::failed;
        return FakeSystem::probeAttribute(path, name);
    }
    int openCount(const std::string& path) override {
        record("open " + path);
        return FakeSystem::openCount(path);
    }
    std::optional<platform::Error> evictUbiquitousItem(const std::string& path) override {
        record("evict " + path);
        // A planted error returns before the base class is reached, so the file keeps its local
        // blocks and the attempt shows up in `asked` alone.
        if (auto it = evictErrors.find(path); it != evictErrors.end()) return it->second;
        return FakeSystem::evictUbiquitousItem(path);
    }
    // Requests may come from several threads when they are let come ahead.
    void record(std::string request) {
        std::lock_guard lock(askedLock);
        asked.push_back(std::move(request));
    }
    // Guards the writes to `asked`. wasAsked and the tests read the list without it, so they must
    // do so after the pass has returned.
    std::mutex askedLock;
    // Whether any request named the path.
    bool wasAsked(const std::string& path) const {
        for (const std::string& a : asked)
            if (a.substr(a.find(' ') + 1) == path) return true;
        return false;
    }
};

// Bytes the item takes up on disk, which is what an eviction frees. st_blocks counts units of 512
// bytes whatever the file system's block size: a 100000-byte file on 4096-byte blocks usually
// takes 25 of them, so 200 units or 102400 bytes. lstat measures a link itself and not its target,
// and a missing path gives 0 because `st` starts zeroed.
int64_t localOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

// The length the file claims to have, which an eviction leaves as it was. Compare localOf, which
// drops to 0.
int64_t sizeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return int64_t(st.st_size);
}

// ASSERT_EQ needs a function that returns void, and on failure it leaves only this helper: the
// calling test is marked as failed but runs on.
void pin(const std::string& path) {
    ASSERT_EQ(lsetxattr(path.c_str(), "user.com.apple.fileprovider.pinned#PX", "", 0, 0), 0);
}

// Puts an outcome on one line, so that two can be compared in a single check and a mismatch shows
// which counter or list differs. Lists are printed in their own order, so the order of the paths
// counts too. The expected texts in everyKindReports are written in this format; a change here has
// to be made there as well.
std::string dump(const Outcome& o) {
    std::ostringstream s;
    s << "removed " << o.removed << " freed " << o.freed << " kept " << o.kept << " recent "
      << o.recent << " inUse " << o.inUse << " notUploaded " << o.notUploaded << " refused "
      << o.refused << " looping " << o.looping << " stopped " << o.stopped << " lastError ["
      << o.lastError << "] keptPaths [";
    for (auto& p : o.keptPaths) s << p << ';';
    s << "] waiting [";
    for (auto& p : o.waiting) s << p << ';';
    s << ']';
    return s.str();
}

// googletest builds a new fixture object for each test, so the scratch folder, the fake, the stop
// flag and the reports start fresh and nothing carries over from one test to the next.
class Eviction : public ::testing::Test {
protected:
    Scratch s;
    RecordingSystem sys;
    core::StopFlag stop;
    // Grows over all passes of a test; a test that compares two passes copies or clears it in
    // between.
    std::vector<std::pair<Outcome, std::string>> reports;
    // Called on the pass's own thread after the report is stored, so a hook that looks at
    // `reports` already finds the current removal in it.
    std::function<void()> onReport;

    // Writes the file and marks it as uploaded. Called again for an evicted path it brings the
    // local content back, as a new download would. The mark isn't tied to `sys`: another
    // FakeSystem made in a test sees it too.
    std::string uploaded(const std::string& rel, int64_t size) {
        const std::string p = s.file(rel, size);
        FakeSystem::setUploaded(p, true);
        return p;
    }
    std::string uploadedDir(const std::string& rel) {
        const std::string p = s.dir(rel);
        FakeSystem::setUploaded(p, true);
        return p;
    }
    // Runs a pass with the caller's Cleaner, so its removal history carries over from pass to
    // pass. Tests about looping files depend on this.
    Outcome run(Cleaner& c, int64_t grace = 0, bool dry = false, int64_t limit = noLimit) {
        return c.run(s.path(), grace, dry, limit, stop, [this](Outcome o, std::string name) {
            reports.emplace_back(std::move(o), std::move(name));
            if (onReport) onReport();
        });
    }
    // Uses a new Cleaner for each call, so no earlier removal has any influence.
    Outcome run(int64_t grace = 0, bool dry = false, int64_t limit = noLimit) {
        Cleaner c(sys);
        return run(c, grace, dry, limit);
    }
};

} // namespace

// Covers the plain decisions in one tree. The rejected files have sizes between those of the
// removed ones, so the pass must step over them and go on. A conflicting file counts as not
// uploaded although its upload mark is set.
TEST_F(Eviction, RemovesUploadedFilesLargestFirstAndSkipsTheRest) {
    const std::string big = uploaded("big.bin", 400000);
    const std::string draft = s.file("draft.txt", 300000); // not uploaded
    const std::string ds = uploaded(".DS_Store", 200000);
    const std::string mid = uploaded("mid.bin", 100000);
    const std::string clash = uploaded("clash.txt", 60000);
    FakeSystem::setConflicts(clash, true);
    const std::string inner = uploaded("sub/inner.bin", 30000);
    const std::string empty = uploaded("empty.txt", 0);
    // The sparse file claims 5 MB but takes up no blocks, so there is nothing local to free.
    const std::string gone = s.sparse("gone.mov", 5'000'000);
    FakeSystem::setUploaded(gone, true);
    // Taken before the pass, since afterwards these files have no blocks left to measure.
    const int64_t bigLocal = localOf(big), midLocal = localOf(mid), innerLocal = localOf(inner);

    const Outcome o = run();

    EXPECT_EQ(o.removed, 3);
    EXPECT_EQ(o.freed, bigLocal + midLocal + innerLocal);
    EXPECT_EQ(o.notUploaded, 2);
    EXPECT_EQ(o.waiting, (std::vector<std::string>{draft, clash}));
    EXPECT_EQ(o.refused, 0);
    EXPECT_TRUE(o.lastError.empty());
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(sys.evicted, (std::vector<std::string>{big, mid, inner}));
    // The local copy is gone, the document's size stays.
    EXPECT_EQ(localOf(big), 0);
    EXPECT_EQ(sizeOf(big), 400000);
    EXPECT_GT(localOf(ds), 0);
    // Cheap tests settle these without a single request.
    for (const std::string& p : {ds, empty, gone}) EXPECT_FALSE(sys.wasAsked(p)) << p;
    // One report per removal, with the outcome so far and the item's name.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].second, "big.bin");
    EXPECT_EQ(reports[0].first.removed, 1);
    EXPECT_EQ(reports[0].first.freed, bigLocal);
    EXPECT_EQ(reports[1].second, "mid.bin");
    // draft.txt at 300000 bytes lies between big.bin and mid.bin, so it is already counted here,
    // while clash.txt at 60000 comes later and isn't yet.
    EXPECT_EQ(reports[1].first.notUploaded, 1);
    EXPECT_EQ(reports[2].second, "inner.bin");
    EXPECT_EQ(reports[2].first.removed, 3);
}

// Pins down the exact sequence: status, keep, open, evict, with each later request made only if
// the earlier answers leave the item removable. waiting.bin isn't uploaded, so it gets the first
// two and no more.
TEST_F(Eviction, RequestsComeInTheirOrderAndOnlyAsFarAsNeeded) {
    const std::string ok = uploaded("ok.bin", 300000);
    const std::string waiting = s.file("waiting.bin", 200000);
    const std::string recent = uploaded("recent.bin", 100000);
    Cleaner c(sys);
    // Sets the pass's clock a minute ahead of the files just written. That is still well inside
    // the grace of 3600 seconds used by the second pass.
    c.clock = [] { return testing_support::realNow() + 60; };
    (void)run(c, 0);
    EXPECT_EQ(sys.asked,
              (std::vector<std::string>{"status " + ok, "keep " + ok, "open " + ok, "evict " + ok,
                                        "status " + waiting, "keep " + waiting, "status " + recent,
                                        "keep " + recent, "open " + recent, "evict " + recent}));
    // With a grace time the recent file is never asked whether it is open.
    uploaded("recent.bin", 100000);
    sys.asked.clear();
    const Outcome o = run(c, 3600);
    // `recent` is a sum of local bytes, unlike `inUse`, `notUploaded` and `refused`, which count
    // items.
    EXPECT_EQ(o.recent, localOf(recent));
    EXPECT_EQ(sys.asked, (std::vector<std::string>{"status " + waiting, "keep " + waiting,
                                                   "status " + recent, "keep " + recent}));
}

// A kept folder is settled as a whole: all the local bytes below it are added to `kept` in one go,
// the folder's own path goes into keptPaths, and nothing inside is asked about.
TEST_F(Eviction, KeptItemsCountOnceAndKeptFoldersAreNeverEntered) {
    const std::string kept = uploadedDir("Kept");
    const std::string a = uploaded("Kept/a.bin", 300000);
    const std::string b = uploaded("Kept/deeper/b.bin", 200000);
    pin(kept);
    const std::string file = uploaded("pinned.bin", 100000);
    pin(file);
    const int64_t keptLocal = localOf(a) + localOf(b);

    const Outcome o = run();

    EXPECT_EQ(o.kept, keptLocal + localOf(file));
    // The folder comes first because it ranks by the total below it, about 500000 bytes against
    // 100000 for the file.
    EXPECT_EQ(o.keptPaths, (std::vector<std::string>{kept, file}));
    EXPECT_EQ(o.removed, 0);
    EXPECT_TRUE(sys.evicted.empty());
    EXPECT_FALSE(sys.wasAsked(a));
    EXPECT_FALSE(sys.wasAsked(b));
    EXPECT_FALSE(sys.wasAsked(s / "Kept/deeper"));
}

// A package is removed, counted and reported under its folder's path. Its inner files were never
// marked as uploaded, which doesn't matter: the status of the folder decides.
TEST_F(Eviction, APackageIsOneItem) {
    const std::string doc = uploadedDir("Report.pages");
    const std::string index = s.file("Report.pages/Index.xml", 300000);
    const std::string image = s.file("Report.pages/Data/image.png", 200000);
    // This folder has no extension, so it is its Contents layout that makes it a package.
    const std::string tool = uploadedDir("Tool");
    s.file("Tool/Contents/Info.plist", 1000);
    s.file("Tool/Contents/MacOS/tool", 100000);
    const int64_t docLocal = localOf(index) + localOf(image);
    const int64_t toolLocal =
        localOf(s / "Tool/Contents/Info.plist") + localOf(s / "Tool/Contents/MacOS/tool");

    const Outcome o = run();

    EXPECT_EQ(o.removed, 2) << dump(o);
    EXPECT_EQ(o.freed, docLocal + toolLocal);
    EXPECT_EQ(sys.evicted, (std::vector<std::string>{doc, tool}));
    EXPECT_EQ(localOf(index), 0);
    EXPECT_EQ(localOf(image), 0);
    // Its files are only asked whether they are open.
    for (const std::string& a : sys.asked)
        EXPECT_TRUE(a.rfind("open ", 0) == 0 || a.find(index) == std::string::npos) << a;
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].second, "Report.pages");
}

// The open file is the second one the pass checks, so finding the first one closed must not be
// enough. Each package adds 1 to its counter however many files it holds.
TEST_F(Eviction, APackageStaysWhileAnyFileInsideIsOpenOrItIsNotUploaded) {
    uploadedDir("Open.key");
    s.file("Open.key/a.bin", 300000);
    const std::string inside = s.file("Open.key/Data/b.bin", 200000);
    sys.openPaths.insert(inside);
    const std::string waiting = s.dir("Waiting.numbers"); // the package itself not uploaded
    // The file inside is uploaded, but the package isn't, and only the package's own status
    // counts.
    uploaded("Waiting.numbers/c.bin", 100000);

    const Outcome o = run();

    EXPECT_EQ(o.inUse, 1);
    EXPECT_EQ(o.notUploaded, 1);
    EXPECT_EQ(o.waiting, std::vector<std::string>{waiting});
    EXPECT_EQ(o.removed, 0);
    EXPECT_TRUE(sys.evicted.empty());
}

// The host's own check, with files held by another process in each way a process
// holds a file; the pass itself holds none of the files it checks.
TEST_F(Eviction, FilesHeldByAnotherProcessStayAndTheRestGo) {
    const std::string reading = uploaded("reading.bin", 300000);
    const std::string mapped = uploaded("mapped.bin", 200000);
    const std::string idle = uploaded("idle.bin", 100000);
    // Has to be a named variable: the child must live, and go on holding its files, until the pass
    // below is over.
    const auto holder = testing_support::WaitingChild([&] {
        const int r = open(reading.c_str(), O_RDONLY);
        const int m = open(mapped.c_str(), O_RDONLY);
        // One mapped page is enough to hold the whole file. `r` stays open on purpose, so one file
        // is held by a descriptor and the other by a mapping.
        const bool ok =
            r >= 0 && m >= 0 && mmap(nullptr, 4096, PROT_READ, MAP_SHARED, m, 0) != MAP_FAILED;
        close(m); // the mapping alone holds it now
        return ok;
    });
    // Without a child that really holds both files the counts below would say nothing, so the test
    // ends here.
    ASSERT_TRUE(holder.ready());

    const Outcome o = run();

    EXPECT_EQ(o.inUse, 2) << dump(o);
    EXPECT_EQ(o.removed, 1) << dump(o);
    EXPECT_EQ(sys.evicted, std::vector<std::string>{idle});
    EXPECT_GT(localOf(reading), 0);
    EXPECT_GT(localOf(mapped), 0);
}

TEST_F(Eviction, AnUnreadableStatusIsNotUploadedAndNotAPackage) {
    const std::string file = uploaded("odd.bin", 300000);
    // This attribute makes the fake give no readable status for the item, and it outweighs the
    // upload mark set one line earlier.
    lsetxattr(file.c_str(), "user.rw.unreadable", "1", 1, 0);
    const std::string pkg = uploadedDir("Odd.pages");
    lsetxattr(pkg.c_str(), "user.rw.unreadable", "1", 1, 0);
    const std::string inner = uploaded("Odd.pages/inner.bin", 100000);

    const Outcome o = run();

    EXPECT_EQ(o.waiting, std::vector<std::string>{file});
    // The folder was entered, its file handled on its own.
    EXPECT_EQ(sys.evicted, std::vector<std::string>{inner});
}

// An item is spared while its age is below the grace time. With the age fixed at 600 seconds, a
// grace of 601 spares the file and 600 removes it; zero and negative values spare nothing.
TEST_F(Eviction, GraceSparesRecentlyTouchedItems) {
    struct Case {
        int64_t grace;
        bool removed;
    };
    // The file was touched 600 seconds before the pass's `now`.
    const Case cases[] = {{3600, false}, {601, false}, {600, true},
                          {1, true},     {0, true},    {-5, true}};
    for (const Case& c : cases) {
        // Each case needs a tree, a fake and a Cleaner of its own, since a removal in one case
        // would leave the next with nothing to decide.
        Scratch one;
        const std::string f = one.file("doc.txt", 100000);
        FakeSystem::setUploaded(f, true);
        struct stat st {};
        lstat(f.c_str(), &st);
        // The latest of the three times counts as the last touch, so the clock below gives an age
        // of exactly 600 whichever of them is newest.
        const std::time_t touched = std::max({st.st_mtime, st.st_ctime, st.st_atime});
        RecordingSystem fresh;
        Cleaner cleaner(fresh);
        cleaner.clock = [touched] { return touched + 600; };
        const int64_t local = localOf(f);
        // The report callback may be null; the pass then removes without telling anyone.
        const Outcome o = cleaner.run(one.path(), c.grace, false, noLimit, stop, nullptr);
        EXPECT_EQ(o.removed, c.removed ? 1 : 0) << c.grace;
        EXPECT_EQ(o.recent, c.removed ? 0 : local) << c.grace;
    }
}

// Reaching the limit is not a stop: `stopped` stays false, and the items left over leave no trace
// in the outcome, not even those that would only have been counted.
TEST_F(Eviction, TheLimitEndsAllFurtherExamination) {
    const std::string a = uploaded("a.bin", 300000);
    const std::string b = uploaded("b.bin", 200000);
    const std::string waiting = s.file("c.bin", 100000);
    const int64_t aLocal = localOf(a);

    Outcome o = run(0, false, 1);
    // The fields are given by position: 1 is `removed`, aLocal is `freed`, and the last one is
    // `stopped`.
    EXPECT_EQ(dump(o), dump(Outcome{1, aLocal, 0, 0, 0, 0, 0, 0, {}, {}, {}, false}))
        << "the later items appear in no counter and no list";
    EXPECT_EQ(sys.evicted, std::vector<std::string>{a});
    EXPECT_FALSE(sys.wasAsked(b));
    EXPECT_FALSE(sys.wasAsked(waiting));

    sys.asked.clear();
    // b.bin is still there to be removed, so the empty outcome comes from the limit of 0 and not
    // from a lack of work.
    o = run(0, false, 0);
    EXPECT_EQ(dump(o), dump(Outcome{}));
    EXPECT_TRUE(sys.asked.empty());
}

// The flag is looked at before any request, so a pass stopped in advance costs nothing and differs
// from an empty outcome in `stopped` alone.
TEST_F(Eviction, AStopBeforeThePassLeavesOnlyTheStopMark) {
    uploaded("a.bin", 300000);
    s.file("b.bin", 200000);
    stop.setOn(true);
    Outcome want;
    want.stopped = true;
    EXPECT_EQ(dump(run()), dump(want));
    EXPECT_TRUE(sys.asked.empty());
    EXPECT_TRUE(reports.empty());
}

// a.bin with 500000 bytes outranks `dir` with about 350000, so it goes first and its report sets
// the flag. The folder is then not entered, and d.bin doesn't get counted as waiting either.
TEST_F(Eviction, AStopDuringThePassTakesEffectAtTheNextNode) {
    const std::string a = uploaded("a.bin", 500000);
    uploaded("dir/b.bin", 200000);
    uploaded("dir/c.bin", 150000);
    s.file("d.bin", 100000);
    const int64_t aLocal = localOf(a);
    onReport = [this] { stop.setOn(true); };
    const Outcome o = run();
    EXPECT_EQ(o.removed, 1);
    EXPECT_EQ(o.freed, aLocal);
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.notUploaded, 0);
    EXPECT_EQ(sys.evicted, std::vector<std::string>{a});
    EXPECT_EQ(reports.size(), 1u);
    // The flag stays on: the pass never turns it off.
    EXPECT_TRUE(stop.on());
}

// A pass on a thread of its own is stopped from the main thread after its first
// removal while a third thread reads the flag all along: the pass sees the stop at
// its next item. scripts/tsan.sh runs this too, where an unguarded access of the
// flag by any of the three is reported.
TEST_F(Eviction, StopFlagIsSharedSafelyBetweenThreads) {
    // Twenty files of different sizes leave nineteen to go after the first removal, so a stop that
    // went unnoticed would show in the counts.
    for (int i = 0; i < 20; ++i) uploaded("f" + std::to_string(i) + ".bin", 100000 + i * 1000);
    std::mutex m;
    std::condition_variable cv;
    // Plain bools are enough because both are read and written only while `m` is held.
    bool removedOne = false, stopSet = false;
    onReport = [&] { // on the pass's thread: waits until the main thread has set the stop
        std::unique_lock lock(m);
        removedOne = true;
        cv.notify_all();
        // Waiting releases `m`, which lets the main thread take it and set the stop. The 60
        // seconds keep a failing run from hanging for good.
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return stopSet; });
    };
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) (void)stop.on();
    });
    Outcome o;
    std::thread pass([&] { o = run(); });
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return removedOne; }));
        // Set before stopSet and under the same lock, so when the callback returns normally the
        // flag is already on and the pass meets it at its next item.
        stop.setOn(true);
        stopSet = true;
        cv.notify_all();
    }
    // The pass is joined before the reader is told to end, so the reads overlap the whole pass.
    // The join also makes `o`, written on that thread, ready to be read here.
    pass.join();
    done = true;
    reader.join();
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.removed, 1);
    EXPECT_EQ(sys.evicted.size(), 1u);
    stop.setOn(false);
    EXPECT_FALSE(stop.on());
}

// The Cleaner counts its removals by path, and a file that has reached three is counted in
// `looping` instead of being evicted once more.
TEST_F(Eviction, AFileThatKeepsComingBackIsLeftAloneAfterThreeRemovals) {
    const std::string f = uploaded("loop.bin", 100000);
    Cleaner c(sys);
    for (int pass = 1; pass <= 3; ++pass) {
        const Outcome o = run(c);
        EXPECT_EQ(o.removed, 1) << "pass " << pass;
        EXPECT_EQ(c.times().at(f), pass);
        uploaded("loop.bin", 100000); // the system downloads it again
    }
    // A dry pass uses the history too, but adds nothing to it, so the real pass after it comes to
    // the same decision.
    const Outcome dry = run(c, 0, true);
    EXPECT_EQ(dry.looping, 1);
    EXPECT_EQ(dry.removed, 0);
    const Outcome o = run(c);
    EXPECT_EQ(o.looping, 1);
    EXPECT_EQ(o.removed, 0);
    EXPECT_EQ(sys.evicted.size(), 3u);
    // The skipped passes didn't raise the count; it stays at the three real removals.
    EXPECT_EQ(c.times().at(f), 3);
    EXPECT_GT(localOf(f), 0);
    // The history belongs to its Cleaner: a fresh one removes the file again.
    EXPECT_EQ(run().removed, 1);
}

// Open comes before looping: a file that keeps coming back and is open right now is
// counted as open.
TEST_F(Eviction, AnOpenFileThatKeepsComingBackCountsAsOpen) {
    const std::string f = uploaded("loop.bin", 100000);
    Cleaner c(sys);
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_EQ(run(c).removed, 1) << "pass " << pass;
        uploaded("loop.bin", 100000);
    }
    // Marked as open only now. Had it been open earlier, the three passes above couldn't have
    // removed it and it would have no history.
    sys.openPaths.insert(f);
    for (bool dry : {true, false}) {
        const Outcome o = run(c, 0, dry);
        EXPECT_EQ(o.inUse, 1) << "dry " << dry;
        EXPECT_EQ(o.looping, 0) << "dry " << dry;
        EXPECT_EQ(o.removed, 0) << "dry " << dry;
    }
}

// A stop is noted even where the limit would end the node's handling anyway.
TEST_F(Eviction, AStopIsNotedWhenTheLimitIsReachedToo) {
    struct Case {
        const char* name;
        int64_t limit;
        bool stopBefore; // else the stop comes with the first removal
        int64_t removed;
    };
    // In the second case the first removal reaches the limit and raises the flag at once.
    // `stopped` can be true only if the pass checks the flag at the next file before it lets the
    // limit end things.
    const Case cases[] = {
        {"limit 0, stopped before the pass", 0, true, 0},
        {"limit 1, stopped at the first removal", 1, false, 1},
    };
    for (const Case& c : cases) {
        Scratch one;
        for (const char* f : {"a.bin", "b.bin"}) FakeSystem::setUploaded(one.file(f, 100000), true);
        core::StopFlag flag;
        flag.setOn(c.stopBefore);
        Cleaner cleaner(sys);
        const Outcome o = cleaner.run(one.path(), 0, false, c.limit, flag,
                                      [&](const Outcome&, std::string) { flag.setOn(true); });
        EXPECT_TRUE(o.stopped) << c.name;
        EXPECT_EQ(o.removed, c.removed) << c.name;
    }
}

// A dry pass must give the same outcome and the same reports, with `freed` counting what would
// have gone, yet leave the disk and the Cleaner's history alone. It runs first because the real
// pass changes the tree.
TEST_F(Eviction, ADryPassDecidesExactlyAsARealOne) {
    uploaded("a.bin", 400000);
    uploaded("pkg.app/Contents/MacOS/x", 300000);
    FakeSystem::setUploaded(s / "pkg.app", true);
    s.file("waiting.txt", 200000);
    const std::string kept = uploaded("kept/k.bin", 100000);
    pin(s / "kept");
    uploaded("sub/b.bin", 50000);
    uploaded("sub/c.bin", 20000);
    const int64_t before = localOf(s / "a.bin");

    Cleaner dryCleaner(sys);
    const Outcome dry = run(dryCleaner, 0, true);
    // A copy, since `reports` is cleared and filled again by the real pass.
    auto dryReports = reports;
    EXPECT_TRUE(sys.evicted.empty());
    EXPECT_TRUE(dryCleaner.times().empty());
    EXPECT_EQ(localOf(s / "a.bin"), before);

    reports.clear();
    const Outcome real = run();
    // The four are a.bin, pkg.app as one item, sub/b.bin and sub/c.bin.
    EXPECT_EQ(real.removed, 4);
    EXPECT_EQ(dump(dry), dump(real));
    ASSERT_EQ(dryReports.size(), reports.size());
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(dryReports[i].second, reports[i].second);
        EXPECT_EQ(dump(dryReports[i].first), dump(reports[i].first));
    }
}

// A failed eviction counts in `refused` and the pass goes on. It sends no report and doesn't enter
// the history, so failures never make a file looping. The text is that of the last failure, with
// its code in brackets: a.bin fails first, c.bin later, so c.bin's stays.
TEST_F(Eviction, RemovalFailuresAreRefusedWithTheLastText) {
    const std::string a = uploaded("a.bin", 300000);
    const std::string b = uploaded("b.bin", 200000);
    const std::string c = uploaded("c.bin", 100000);
    sys.evictErrors[a] = {"NSCocoaErrorDomain", 513, "You don’t have permission.", nullptr};
    sys.evictErrors[c] = {"NSFileProviderErrorDomain", -1005, "The item is busy.", nullptr};
    Cleaner cleaner(sys);
    const Outcome o = run(cleaner);
    EXPECT_EQ(o.refused, 2);
    EXPECT_EQ(o.lastError, "The item is busy. (-1005)");
    EXPECT_EQ(o.removed, 1);
    // at() throws when there is no report at all, where [] would read past the end, as the size is
    // checked only on the next line.
    EXPECT_EQ(o.freed, reports.at(0).first.freed);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].second, "b.bin");
    EXPECT_EQ(cleaner.times(), (std::map<std::string, int64_t>{{b, 1}}));
}

// Without an answer the item may be one to keep, so it is left alone and counted as refused. For a
// folder the same doubt covers everything below it, so it isn't entered.
TEST_F(Eviction, AnUnknownKeepStateIsRefusedAndNotEntered) {
    const std::string locked = uploadedDir("Locked");
    const std::string inner = uploaded("Locked/inner.bin", 300000);
    const std::string file = uploaded("odd.bin", 100000);
    sys.stateFails = {locked, file};
    const Outcome o = run();
    EXPECT_EQ(o.refused, 2);
    // The folder holds 300000 bytes and comes first, so the file's text is the last one written.
    EXPECT_EQ(o.lastError, "state: " + file);
    EXPECT_EQ(o.removed, 0);
    EXPECT_FALSE(sys.wasAsked(inner));
    EXPECT_TRUE(sys.evicted.empty());
}

TEST_F(Eviction, EmptyOrMissingRootGivesNothing) {
    Cleaner c(sys);
    EXPECT_EQ(dump(c.run(s.path(), 0, false, noLimit, stop, nullptr)), dump(Outcome{}));
    // A root that doesn't exist is no error: lastError stays empty, just as for an empty folder.
    EXPECT_EQ(dump(c.run(s / "missing", 0, false, noLimit, stop, nullptr)), dump(Outcome{}));
}

// Links to a file, to a folder and to the parent are neither followed nor counted. The targets are
// uploaded and would be removable, so following a link would show up as a request or as lost
// blocks.
TEST_F(Eviction, NeverReachesOutsideItsRoot) {
    Scratch outside;
    const std::string far = outside.file("far.bin", 300000);
    FakeSystem::setUploaded(far, true);
    const std::string farDir = outside.dir("FarDir");
    FakeSystem::setUploaded(farDir, true);
    const std::string farInner = outside.file("FarDir/inner.bin", 200000);
    FakeSystem::setUploaded(farInner, true);
    s.link("far.bin", far);
    s.link("FarDir", farDir);
    s.link("Up", "..");
    const int64_t farLocal = localOf(far), innerLocal = localOf(farInner);

    const Outcome o = run();

    EXPECT_EQ(dump(o), dump(Outcome{}));
    EXPECT_TRUE(sys.asked.empty());
    EXPECT_EQ(localOf(far), farLocal);
    EXPECT_EQ(localOf(farInner), innerLocal);
}

// With a Bridge the pass has two more sources. A pinned state from the runtime keeps an item that
// carries no pin attribute, and an eviction that the public call turns down as not evictable is
// tried again through the runtime and then counts as a removal, not as refused.
TEST_F(Eviction, ThePrivateFileProviderPathServesThePass) {
    const std::string pinnedPrivately = uploaded("a.bin", 300000);
    const std::string stubborn = uploaded("b.bin", 200000);
    testing_support::FakeRuntime rt;
    rt.items[pinnedPrivately] = {{{"isInPinnedFolder", true}}, 0};
    rt.items[stubborn] = {};
    // The outer error is a general one; the domain and code that lead to the second attempt sit in
    // the error nested inside it.
    sys.evictErrors[stubborn] = {
        "NSCocoaErrorDomain", 256, "The file couldn’t be evicted.",
        std::make_shared<const platform::Error>(
            platform::Error{"NSFileProviderErrorDomain", -2008, "Not evictable.", nullptr})};
    bridge::Bridge own(rt, bridge::Waits{std::chrono::seconds(20), std::chrono::seconds(20)});
    // The Cleaner is given a pointer to the Bridge, which in turn was built on `rt`. Declared in
    // this order, they are destroyed in reverse, so neither outlives what it was built on.
    Cleaner c(sys, &own);
    const Outcome o = run(c);
    EXPECT_EQ(o.keptPaths, std::vector<std::string>{pinnedPrivately});
    EXPECT_EQ(o.removed, 1);
    EXPECT_EQ(o.refused, 0);
    // One eviction went through the runtime, the one for b.bin; a.bin was kept and never got that
    // far.
    ASSERT_EQ(rt.evictions.size(), 1u);
    EXPECT_EQ(rt.evictions[0].first, stubborn);
}

// The same nested error as in the test above, but with no Bridge there is no second way. The text
// and code reported are those of the outer error, so 256 and not -2008.
TEST_F(Eviction, WithoutPrivateClassesTheNotEvictableErrorIsRefused) {
    const std::string f = uploaded("b.bin", 200000);
    sys.evictErrors[f] = {"NSCocoaErrorDomain", 256, "The file couldn’t be evicted.",
                          std::make_shared<const platform::Error>(platform::Error{
                              "NSFileProviderErrorDomain", -2008, "Not evictable.", nullptr})};
    const Outcome o = run();
    EXPECT_EQ(o.refused, 1);
    EXPECT_EQ(o.lastError, "The file couldn’t be evicted. (256)");
}

namespace {

// A tree with an item for each decision the pass can take, and the pass's requests and
// decisions over it, recorded once and compared with what every pass over it must give.
class EveryKind : public Eviction {
protected:
    // Shared by SetUp and the tests, since the history built up in SetUp is what makes loop.bin
    // looping.
    Cleaner cleaner{sys};

    void SetUp() override {
        // Three earlier removals by this Cleaner make loop.bin a looping file.
        const std::string loop = uploaded("loop.bin", 5 * 8192);
        // Done while loop.bin is alone in the tree, so each of these passes removes just this file
        // and the rest of the tree is still untouched when the tests start.
        for (int pass = 0; pass < 3; ++pass) {
            ASSERT_EQ(run(cleaner).removed, 1);
            uploaded("loop.bin", 5 * 8192);
        }
        Scratch outside;
        // Sizes are multiples of 8192 so that the space on disk equals the size under common block
        // sizes and the expected texts can hold exact numbers. They also fix the order: `sub`
        // comes first with 12 + 11 + 10 + 9 = 42 units, then big.bin with 40, draft.txt with 39,
        // and so on down to loop.bin with 5.
        uploaded("big.bin", 40 * 8192);
        s.file("draft.txt", 39 * 8192); // not uploaded
        FakeSystem::setConflicts(uploaded("clash.txt", 38 * 8192), true);
        uploaded(".DS_Store", 37 * 8192);
        uploaded("empty.txt", 0);
        FakeSystem::setUploaded(s.sparse("gone.mov", 5'000'000), true);
        pin(uploadedDir("Kept"));
        uploaded("Kept/a.bin", 20 * 8192);
        uploaded("Kept/deeper/b.bin", 15 * 8192);
        pin(uploaded("pinned.bin", 34 * 8192));
        uploadedDir("Report.pages");
        s.file("Report.pages/Index.xml", 20 * 8192);
        s.file("Report.pages/Data/image.png", 13 * 8192);
        uploadedDir("Open.key");
        s.file("Open.key/a.bin", 16 * 8192);
        sys.openPaths.insert(s.file("Open.key/Data/b.bin", 15 * 8192));
        s.dir("Waiting.numbers");
        uploaded("Waiting.numbers/c.bin", 30 * 8192);
        lsetxattr(uploaded("odd.bin", 29 * 8192).c_str(), "user.rw.unreadable", "1", 1, 0);
        lsetxattr(uploadedDir("Odd.pages").c_str(), "user.rw.unreadable", "1", 1, 0);
        uploaded("Odd.pages/inner.bin", 28 * 8192);
        uploadedDir("Locked");
        uploaded("Locked/inner.bin", 27 * 8192);
        sys.stateFails = {s / "Locked", uploaded("lockedfile.bin", 26 * 8192)};
        sys.openPaths.insert(uploaded("open.bin", 25 * 8192));
        const std::string fails = uploaded("fails.bin", 24 * 8192);
        sys.evictErrors[fails] = {"NSCocoaErrorDomain", 513, "You don’t have permission.", nullptr};
        uploadedDir("sub");
        uploaded("sub/one.bin", 12 * 8192);
        s.file("sub/two.bin", 11 * 8192);
        uploadedDir("sub/Inner.app");
        s.file("sub/Inner.app/Contents/Info.plist", 10 * 8192);
        uploadedDir("sub/deeper");
        uploaded("sub/deeper/three.bin", 9 * 8192);
        // A folder whose files take up no blocks is passed over without even a status request, so
        // it is absent from everyKindRequests.
        uploadedDir("Gone");
        FakeSystem::setUploaded(s.sparse("Gone/all.mov", 1'000'000), true);
        FakeSystem::setUploaded(outside.file("far.bin", 50 * 8192), true);
        s.link("far.bin", outside / "far.bin");
        s.link("FarDir", outside.path());
        // Touched in a later second than everything else (by the file system's own
        // clock): recent under a grace of 1 s.
        struct stat st {};
        lstat(s.path().c_str(), &st);
        // The root's change time moves with each entry added to it, so at this point it is no
        // earlier than the times of the items made so far.
        const int64_t older = int64_t(st.st_ctime);
        // Writes recent.bin again until its change time falls in a later second than `older`,
        // which may take up to about a second. With the clock then fixed at that time, recent.bin
        // has age 0 and is spared by a grace of 1, while the other items are at least 1 second
        // old.
        do {
            std::this_thread::yield();
            lstat(uploaded("recent.bin", 21 * 8192).c_str(), &st);
        } while (int64_t(st.st_ctime) <= older);
        const std::time_t now = st.st_ctime;
        cleaner.clock = [now] { return now; };
        // Drops what the three passes above recorded. The history inside `cleaner` stays, as the
        // tests need it.
        sys.asked.clear();
        sys.evicted.clear();
        reports.clear();
    }

    // The requests of a pass, with the scratch folder left out of the paths.
    std::vector<std::string> asked() const {
        std::vector<std::string> out;
        for (std::string a : sys.asked) {
            const size_t at = a.find(s.path());
            // The extra 1 removes the slash after the root, so "status /root/sub" becomes "status
            // sub".
            if (at != std::string::npos) a.erase(at, s.path().size() + 1);
            out.push_back(a);
        }
        return out;
    }
    std::string relative(std::string text) const {
        // A dump can name many paths, so this erases until the root no longer occurs. Each round
        // shortens the text, so the loop ends.
        for (size_t at; (at = text.find(s.path() + "/")) != std::string::npos;)
            text.erase(at, s.path().size() + 1);
        return text;
    }
    std::vector<std::string> reported() const {
        std::vector<std::string> out;
        for (const auto& [o, name] : reports) out.push_back(name + ": " + relative(dump(o)));
        return out;
    }
};

// Depth first, the largest item first at each level, a folder ranking by the total below it: Kept
// has 20 + 15 = 35 units and so stands between clash.txt with 38 and pinned.bin with 34. The
// missing names matter as much: .DS_Store, the items without local blocks and the links get no
// request. recent.bin isn't asked whether it is open, and loop.bin is asked but not evicted.
const std::vector<std::string> everyKindRequests = {
    "status sub",
    "keep sub",
    "status sub/one.bin",
    "keep sub/one.bin",
    "open sub/one.bin",
    "evict sub/one.bin",
    "status sub/two.bin",
    "keep sub/two.bin",
    "status sub/Inner.app",
    "keep sub/Inner.app",
    "open sub/Inner.app/Contents/Info.plist",
    "evict sub/Inner.app",
    "status sub/deeper",
    "keep sub/deeper",
    "status sub/deeper/three.bin",
    "keep sub/deeper/three.bin",
    "open sub/deeper/three.bin",
    "evict sub/deeper/three.bin",
    "status big.bin",
    "keep big.bin",
    "open big.bin",
    "evict big.bin",
    "status draft.txt",
    "keep draft.txt",
    "status clash.txt",
    "keep clash.txt",
    "status Kept",
    "keep Kept",
    "status pinned.bin",
    "keep pinned.bin",
    "status Report.pages",
    "keep Report.pages",
    "open Report.pages/Index.xml",
    "open Report.pages/Data/image.png",
    "evict Report.pages",
    "status Open.key",
    "keep Open.key",
    "open Open.key/a.bin",
    "open Open.key/Data/b.bin",
    "status Waiting.numbers",
    "keep Waiting.numbers",
    "status odd.bin",
    "keep odd.bin",
    "status Odd.pages",
    "keep Odd.pages",
    "status Odd.pages/inner.bin",
    "keep Odd.pages/inner.bin",
    "open Odd.pages/inner.bin",
    "evict Odd.pages/inner.bin",
    "status Locked",
    "keep Locked",
    "status lockedfile.bin",
    "keep lockedfile.bin",
    "status open.bin",
    "keep open.bin",
    "open open.bin",
    "status fails.bin",
    "keep fails.bin",
    "open fails.bin",
    "evict fails.bin",
    "status recent.bin",
    "keep recent.bin",
    "status loop.bin",
    "keep loop.bin",
    "open loop.bin",
};

// One entry per removal, each with the running totals at that moment. `freed` grows by the item's
// units of 8192: 12 give 98304, 10 more for Inner.app give 180224, 9 more give 253952. `kept` is
// 565248 once Kept and pinned.bin have been passed, 35 + 34 = 69 units.
const std::vector<std::string> everyKindReports = {
    "one.bin: removed 1 freed 98304 kept 0 recent 0 inUse 0 notUploaded 0 refused 0 looping 0 "
    "stopped 0 lastError [] keptPaths [] waiting []",
    "Inner.app: removed 2 freed 180224 kept 0 recent 0 inUse 0 notUploaded 1 refused 0 looping 0 "
    "stopped 0 lastError [] keptPaths [] waiting [sub/two.bin;]",
    "three.bin: removed 3 freed 253952 kept 0 recent 0 inUse 0 notUploaded 1 refused 0 looping 0 "
    "stopped 0 lastError [] keptPaths [] waiting [sub/two.bin;]",
    "big.bin: removed 4 freed 581632 kept 0 recent 0 inUse 0 notUploaded 1 refused 0 looping 0 "
    "stopped 0 lastError [] keptPaths [] waiting [sub/two.bin;]",
    "Report.pages: removed 5 freed 851968 kept 565248 recent 0 inUse 0 notUploaded 3 refused 0 "
    "looping 0 stopped 0 lastError [] keptPaths [Kept;pinned.bin;] waiting "
    "[sub/two.bin;draft.txt;clash.txt;]",
    "inner.bin: removed 6 freed 1081344 kept 565248 recent 0 inUse 1 notUploaded 5 refused 0 "
    "looping 0 stopped 0 lastError [] keptPaths [Kept;pinned.bin;] waiting "
    "[sub/two.bin;draft.txt;clash.txt;Waiting.numbers;odd.bin;]",
};

} // namespace

TEST_F(EveryKind, RequestsAndDecisionsComeInTheirOrder) {
    const Outcome o = run(cleaner, 1);
    EXPECT_EQ(asked(), everyKindRequests);
    // The final totals also hold what came after the last removal: 21 units of recent.bin make
    // 172032, and `refused` is 3 for Locked, lockedfile.bin and fails.bin, the last of which
    // supplies the error text.
    EXPECT_EQ(
        relative(dump(o)),
        "removed 6 freed 1081344 kept 565248 recent 172032 inUse 2 notUploaded 5 refused 3 "
        "looping 1 stopped 0 lastError [You don’t have permission. (513)] keptPaths "
        "[Kept;pinned.bin;] waiting [sub/two.bin;draft.txt;clash.txt;Waiting.numbers;odd.bin;]");
    EXPECT_EQ(reported(), everyKindReports);
}

// Asked ahead on several threads, the pass takes the same decisions in the same order,
// and asks about exactly the same items; only the order of the status and keep requests
// among themselves is free.
TEST_F(EveryKind, AskedAheadTheDecisionsAreTheSame) {
    sys.requestsAhead = true;
    const Outcome o = run(cleaner, 1);
    // Parts the requests into open and evict, whose order must match, and status and keep, whose
    // order is free. The multiset still counts repeats, so asking twice about one item fails the
    // comparison.
    auto split = [](const std::vector<std::string>& requests) {
        std::pair<std::vector<std::string>, std::multiset<std::string>> out;
        for (const std::string& r : requests) {
            if (r.rfind("open ", 0) == 0 || r.rfind("evict ", 0) == 0)
                out.first.push_back(r);
            else
                out.second.insert(r);
        }
        return out;
    };
    EXPECT_EQ(split(asked()), split(everyKindRequests));
    EXPECT_EQ(reported(), everyKindReports);
    EXPECT_EQ(sys.evicted.size(), everyKindReports.size());
}

// The stop and the limit end the pass at the same item whether or not requests come
// ahead.
TEST_F(EveryKind, StopAndLimitEndThePassAtTheSameItemAskedAhead) {
    struct Run {
        std::string outcome;
        std::vector<std::string> reports;
    };
    // Runs dry, so the tree and the history stay the same and all combinations start from equal
    // ground. Setting the flag here also clears what the previous combination left behind;
    // stopAfter 0 means stopped before the pass begins.
    auto pass = [&](bool ahead, int64_t limit, size_t stopAfter) {
        sys.requestsAhead = ahead;
        stop.setOn(stopAfter == 0);
        reports.clear();
        onReport = [&] {
            if (reports.size() >= stopAfter) stop.setOn(true);
        };
        const Outcome o = run(cleaner, 1, true, limit);
        return Run{relative(dump(o)), reported()};
    };
    for (int64_t limit : {int64_t(0), int64_t(1), int64_t(2), int64_t(3), int64_t(5), noLimit})
        for (size_t stopAfter : {size_t(0), size_t(1), size_t(3), size_t(99)}) {
            const Run one = pass(false, limit, stopAfter), ahead = pass(true, limit, stopAfter);
            EXPECT_EQ(ahead.outcome, one.outcome) << limit << " " << stopAfter;
            EXPECT_EQ(ahead.reports, one.reports) << limit << " " << stopAfter;
        }
}

// Folders wider than one helper's share, and more folders than the planner fetches
// itself, are fetched by several threads at once; the decisions, the open-file requests
// and the reports are those of the one-thread pass, also where the limit ends it.
TEST_F(Eviction, FoldersFetchedByManyThreadsAreDecidedAsOnOne) {
    for (int i = 0; i < 150; ++i) {
        const std::string rel = "wide/f" + std::to_string(i) + ".bin";
        // Only 13 different sizes for 150 files, so many are equal. Their order must not depend on
        // which thread's answer came first.
        const int64_t size = (1 + i % 13) * 4096;
        const std::string p = i % 4 == 1 ? uploaded(rel, size) : s.file(rel, size);
        if (i % 7 == 0) pin(p);
    }
    for (int i = 0; i < 280; ++i) {
        const std::string dir = "many/d" + std::to_string(i);
        const std::string p = uploadedDir(dir);
        if (i % 11 == 0) pin(p);
        const std::string a = dir + "/a.bin";
        (void)(i % 10 == 0 ? uploaded(a, (1 + i % 3) * 4096) : s.file(a, 4096));
    }
    auto pass = [&](bool ahead, int64_t limit) {
        sys.requestsAhead = ahead;
        sys.asked.clear();
        reports.clear();
        // Each pass is dry and has a new Cleaner, so the passes differ in nothing but `ahead` and
        // the limit.
        const Outcome o = run(0, true, limit);
        std::vector<std::string> opened;
        // Only the open requests are compared, because status and keep requests may come in any
        // order when asked ahead.
        for (const std::string& r : sys.asked)
            if (r.rfind("open ", 0) == 0) opened.push_back(r);
        std::vector<std::string> told;
        for (const auto& [so, name] : reports) told.push_back(name + ": " + dump(so));
        return std::tuple{dump(o), opened, told};
    };
    for (int64_t limit : {noLimit, int64_t(1), int64_t(20), int64_t(40)}) {
        const auto one = pass(false, limit);
        EXPECT_EQ(pass(true, limit), one) << limit;
        // Without a limit: 33 uploaded unpinned files of wide/, a.bin of 25 folders.
        if (limit == noLimit) {
            // In wide/, 38 of the numbers below 150 leave 1 when divided by 4, and five of those
            // (21, 49, 77, 105, 133) are multiples of 7 and so pinned: 33 remain. In many/, 28
            // folders hold an uploaded file, and three of them (0, 110, 220) are pinned through
            // the multiples of 11: 25 remain.
            EXPECT_EQ(std::get<2>(one).size(), size_t(33 + 25));
        }
    }
}
