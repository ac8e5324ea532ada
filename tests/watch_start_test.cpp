// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher's start-up over a tree that changes while it is being listed, on
// several threads at once, through real inotify events.
#include "platform/watch_listing.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"
#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::ListingStep;
using testing_support::Scratch;
using watch::Watcher;
using namespace watch_support;
using namespace std::chrono_literals;

namespace {

bool make(const std::string& p) {
    std::ofstream out(p);
    return out.good();
}

// What a stream of changes did to a tree of documents while the watcher started:
// made documents and folders, renamed documents and folders within their folder,
// deleted documents.
class Changes {
public:
    explicit Changes(std::vector<std::string> docs) : live_(std::move(docs)) {}

    void step(int i, std::mt19937& random, const std::vector<std::string>& folders) {
        const std::string& folder = folders[random() % folders.size()];
        switch (i % 5) {
        case 0: // in a folder of the tree unless it was renamed
            if (make(folder + "/made" + std::to_string(i) + ".pdf"))
                live_.push_back(folder + "/made" + std::to_string(i) + ".pdf");
            break;
        case 1: {
            const std::string sub = folder + "/sub" + std::to_string(i);
            if (::mkdir(sub.c_str(), 0755) != 0) break;
            if (make(sub + "/in.pdf")) live_.push_back(sub + "/in.pdf");
            break;
        }
        case 2: {
            std::string& doc = pick(random);
            const std::string to =
                doc.substr(0, doc.size() - 4) + "-r" + std::to_string(i) + ".pdf";
            if (::rename(doc.c_str(), to.c_str()) == 0) doc = to;
            break;
        }
        case 3: {
            std::string& doc = pick(random);
            if (::unlink(doc.c_str()) == 0) {
                deleted_.insert(doc);
                doc = live_.back();
                live_.pop_back();
            }
            break;
        }
        case 4: {
            // A folder of the tree renamed in its own folder, with what it holds.
            const std::string& doc = pick(random);
            const std::string from = doc.substr(0, doc.rfind('/'));
            const std::string to = from + "-r" + std::to_string(i);
            if (::rename(from.c_str(), to.c_str()) != 0) break;
            for (std::string& d : live_)
                if (d.compare(0, from.size() + 1, from + "/") == 0) d = to + d.substr(from.size());
            break;
        }
        }
    }

    [[nodiscard]] const std::vector<std::string>& live() const { return live_; }
    [[nodiscard]] const std::set<std::string>& deleted() const { return deleted_; }

private:
    std::string& pick(std::mt19937& random) { return live_[random() % live_.size()]; }

    std::vector<std::string> live_; // the documents in the tree, where they are now
    std::set<std::string> deleted_; // documents the changes deleted
};

// Many folders, listed by several threads while documents and folders are made,
// renamed and deleted under them. Once it has started, every document left in the
// tree is deleted: each is told once, where it was, and nothing else is told but
// what the changes deleted (which the start-up may or may not have seen before it
// went). Renamed documents and folders stayed: they are never told.
TEST(WatcherStart, ListsATreeChangingUnderItWithNothingLostOrToldTwice) {
    Scratch s;
    const std::string root = s.dir("root");
    std::vector<std::string> folders, docs;
    for (int a = 0; a < 20; ++a) {
        for (int b = 0; b < 50; ++b) {
            const std::string f = s.dir("root/a" + std::to_string(a) + "/b" + std::to_string(b));
            folders.push_back(f);
            for (int d = 0; d < 3; ++d)
                docs.push_back(
                    s.file(f.substr(s.path().size() + 1) + "/d" + std::to_string(d) + ".pdf"));
        }
    }
    Changes changes(docs);
    platform::HostSystem sys;
    Departures departures;
    Watcher w(sys, root, departures.sink(), 0.2);
    std::atomic<bool> started{false};
    std::thread changer([&] {
        std::mt19937 random(23);
        for (int i = 0; i < 400 || !started; ++i) changes.step(i, random, folders);
    });
    w.start();
    started = true;
    changer.join();

    // Every change is handled once this comes.
    const std::string first = s.file("root/zz-first.pdf");
    ASSERT_EQ(::unlink(first.c_str()), 0);
    ASSERT_TRUE(departures.waitFor(first, 60s).second);

    std::set<std::string> gone;
    for (const std::string& d : changes.live()) {
        ASSERT_EQ(::unlink(d.c_str()), 0) << d;
        gone.insert(d);
    }
    const std::string last = s.file("root/zz-last.pdf");
    ASSERT_EQ(::unlink(last.c_str()), 0);
    const auto [seen, came] = departures.waitFor(last, 60s);
    ASSERT_TRUE(came);

    std::vector<std::string> missed, twice, wrong;
    for (const std::string& d : gone)
        if (!seen.count(d)) missed.push_back(d);
    for (const auto& [path, times] : seen) {
        if (times > 1) twice.push_back(path);
        if (!gone.count(path) && !changes.deleted().count(path) && path != first && path != last)
            wrong.push_back(path);
    }
    EXPECT_TRUE(missed.empty()) << missed.size() << " not told, e.g. " << missed.front();
    EXPECT_TRUE(twice.empty()) << twice.size() << " told twice, e.g. " << twice.front();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " told but still there, e.g. " << wrong.front();
}

// An entry's identifier comes from its file handle. One that is gone by the time
// the handle is asked for has none: it must not stand in under its inode number,
// which would make it another item than the one its later events name.
TEST(WatcherStart, AnEntryGoneBeforeItsHandleHasNoIdentifier) {
    Scratch s;
    ASSERT_TRUE(make(s / "kept.pdf"));
    struct stat st {};
    ASSERT_EQ(lstat((s / "kept.pdf").c_str(), &st), 0);
    const int dir = open(s.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    const uint64_t byFolder = platform::identity(dir, "kept.pdf", st.st_ino);
    EXPECT_NE(byFolder, 0u);
    EXPECT_EQ(platform::identity(AT_FDCWD, (s / "kept.pdf").c_str(), st.st_ino), byFolder);
    EXPECT_EQ(platform::identity(dir, "gone.pdf", st.st_ino), 0u);
    fs::rename(s / "kept.pdf", s / "moved.pdf");
    EXPECT_EQ(platform::identity(dir, "kept.pdf", st.st_ino), 0u);
    EXPECT_EQ(platform::identity(dir, "moved.pdf", st.st_ino), byFolder);
    close(dir);
}

// Moves made while the walk of the start-up goes on, between two folders of the
// root: "from", the first the walk reaches, and "to", the other, not watched yet
// when the change is made (the walk lists one folder at a time, the folders in
// one before the next). A move into "to" then has no second half: the item is
// where the listing of "to" found it. Each document is deleted afterwards (or
// left), and what is told must be its last place, nothing else.
struct StartMove {
    const char* name;
    struct Change {
        ListingStep step;
        const char* at; // "from", "from/D" or "to", in the root
        const char* from;
        const char* to; // empty: the entry is deleted, with what it holds
    };
    std::vector<Change> during;
    std::vector<const char*> afterwards; // deleted once the watcher has started
    std::set<std::string> told;
};

// "from/", "to/", "root/" and "outside/" at the start of a path stand for those
// folders.
std::string place(const std::string& p, const std::string& from, const std::string& to,
                  const std::string& root, const std::string& outside) {
    for (const auto& [role, path] : {std::pair<std::string, const std::string&>{"from/", from},
                                     {"to/", to},
                                     {"root/", root},
                                     {"outside/", outside}})
        if (p.compare(0, role.size(), role) == 0) return path + "/" + p.substr(role.size());
    return p;
}

TEST(WatcherStart, AMoveDuringTheStartIsTrackedToWhereTheListingFoundIt) {
    using S = ListingStep;
    const std::vector<StartMove> cases = {
        {"a document moved into a folder not watched yet stayed",
         {{S::listed, "from", "from/x.pdf", "to/moved.pdf"}},
         {},
         {}},
        {"a document moved into a folder not watched yet is told there once deleted",
         {{S::listed, "from", "from/x.pdf", "to/moved.pdf"}},
         {"to/moved.pdf"},
         {"to/moved.pdf"}},
        {"a folder with documents moved before its watch went on stayed",
         {{S::listed, "from", "from/D", "to/E"}},
         {"to/E/doc.pdf"},
         {"to/E/doc.pdf"}},
        {"a folder moved between its watch and its listing stayed",
         {{S::watched, "from/D", "from/D", "to/E"}},
         {"to/E/doc.pdf"},
         {"to/E/doc.pdf"}},
        {"a folder moved once listed stayed",
         {{S::listed, "from/D", "from/D", "to/E"}},
         {"to/E/doc.pdf"},
         {"to/E/doc.pdf"}},
        {"a document moved in and deleted there during the start is told there",
         {{S::listed, "from", "from/x.pdf", "to/moved.pdf"}, {S::listed, "to", "to/moved.pdf", ""}},
         {},
         {"to/moved.pdf"}},
        {"a document moved out of the tree left",
         {{S::listed, "from", "from/x.pdf", "outside/x.pdf"}},
         {},
         {"from/x.pdf"}},
        {"a folder moved out of the tree left",
         {{S::listed, "from/D", "from/D", "outside/D"}},
         {},
         {"from/D"}},
        {"a document moved from a folder not watched yet into one listed stayed",
         {{S::listed, "from", "to/w.pdf", "from/back.pdf"}},
         {"from/back.pdf"},
         {"from/back.pdf"}},
        // Into the root, listed already: the walk does not meet the folder again.
        {"a folder of folders moved between its watch and its listing into a listed one stayed",
         {{S::watched, "from/D", "from/D", "root/E"}},
         {"root/E/doc.pdf", "root/E/S/in.pdf"},
         {"root/E/doc.pdf", "root/E/S/in.pdf"}},
        {"the same folder moved on again stayed",
         {{S::watched, "from/D", "from/D", "root/E"}, {S::watched, "from/D", "root/E", "root/F"}},
         {"root/F/doc.pdf", "root/F/S/in.pdf"},
         {"root/F/doc.pdf", "root/F/S/in.pdf"}},
        {"the same folder moved on again, and another one put in its place, stayed",
         {{S::watched, "from/D", "from/D", "root/E"},
          {S::watched, "from/D", "root/E", "root/F"},
          {S::watched, "from/D", "to/D", "root/E"}},
         {"root/F/S/in.pdf", "root/E/S/in.pdf"},
         {"root/F/S/in.pdf", "root/E/S/in.pdf"}},
        {"the same folder moved on out of the tree left",
         {{S::watched, "from/D", "from/D", "root/E"},
          {S::watched, "from/D", "root/E", "outside/E"}},
         {},
         {"root/E"}},
        {"the same folder deleted is told",
         {{S::watched, "from/D", "from/D", "root/E"}, {S::watched, "from/D", "root/E", ""}},
         {},
         {"root/E"}},
        // Listed, then moved before the walk watched the folder in it.
        {"a folder moved once listed, before its folder's watch, stayed",
         {{S::listed, "from/D", "from/D", "to/E"}},
         {"to/E/S/in.pdf"},
         {"to/E/S/in.pdf"}},
        {"the same into a listed folder stayed",
         {{S::listed, "from/D", "from/D", "root/E"}},
         {"root/E/S/in.pdf"},
         {"root/E/S/in.pdf"}},
        // h.pdf has another name, hl.pdf, in its folder, which stays.
        {"one name of two moved out of the tree left",
         {{S::listed, "from", "from/h.pdf", "outside/h.pdf"}},
         {},
         {"from/h.pdf"}},
        {"one name of two moved into a folder not watched yet stayed",
         {{S::listed, "from", "from/h.pdf", "to/h.pdf"}},
         {"to/h.pdf"},
         {"to/h.pdf"}},
        {"one name of two moved in and deleted there during the start is told there",
         {{S::listed, "from", "from/h.pdf", "to/h.pdf"}, {S::listed, "to", "to/h.pdf", ""}},
         {},
         {"to/h.pdf"}},
    };
    // Each case starts its own watcher on a thread of its own, all at once: a
    // watcher's first report takes its latency and settle.
    auto run = [](const StartMove& c) {
        SCOPED_TRACE(c.name);
        Scratch s;
        const std::string root = s.dir("root"), outside = s.dir("outside");
        for (const char* f : {"one", "two"}) {
            for (const char* doc : {"/x.pdf", "/w.pdf", "/h.pdf", "/D/doc.pdf", "/D/S/in.pdf"})
                s.file(std::string("root/") + f + doc);
            // Two names of one inode.
            const std::string h = root + "/" + f + "/h.pdf";
            EXPECT_EQ(::link(h.c_str(), (root + "/" + f + "/hl.pdf").c_str()), 0);
        }
        const std::string caughtUp = s.file("root/zy.pdf"), sentinel = s.file("root/zz.pdf");
        platform::HostSystem sys;
        std::string from, to;
        std::set<std::string> watchedNow;
        size_t made = 0;
        sys.listingSteps = [&](ListingStep step, const std::string& path) {
            if (step == S::watched) watchedNow.insert(path);
            if (from.empty() && (path == root + "/one" || path == root + "/two")) {
                from = path;
                to = root + (path == root + "/one" ? "/two" : "/one");
            }
            for (const StartMove::Change& m : c.during) {
                const std::string at = place(std::string(m.at) + "/", from, to, root, outside);
                if (from.empty() || m.step != step || path + "/" != at) continue;
                if (std::string(m.at) != "to") {
                    EXPECT_FALSE(watchedNow.count(to)) << "the walk watched " << to << " first";
                }
                const std::string a = place(m.from, from, to, root, outside);
                const std::string b = place(m.to, from, to, root, outside);
                std::error_code none;
                EXPECT_TRUE(*m.to ? std::rename(a.c_str(), b.c_str()) == 0
                                  : fs::remove_all(a, none) > 0)
                    << a;
                ++made;
            }
        };
        Departures departures;
        Watcher w(sys, root, departures.sink(), 0.2);
        w.start();
        EXPECT_EQ(made, c.during.size());
        // Every event of the start is handled once this is told: a folder the start
        // could not list is listed by then, so what is deleted next is seen.
        ASSERT_EQ(::unlink(caughtUp.c_str()), 0);
        ASSERT_TRUE(departures.waitFor(caughtUp, 60s).second);
        for (const char* p : c.afterwards) {
            const std::string doc = place(p, from, to, root, outside);
            EXPECT_EQ(::unlink(doc.c_str()), 0) << doc;
        }
        ASSERT_EQ(::unlink(sentinel.c_str()), 0);
        auto [seen, came] = departures.waitFor(sentinel, 60s);
        ASSERT_TRUE(came);
        std::set<std::string> told, want{caughtUp, sentinel};
        for (const auto& [path, times] : seen) {
            told.insert(path);
            EXPECT_EQ(times, 1) << path;
        }
        for (const std::string& p : c.told) want.insert(place(p, from, to, root, outside));
        EXPECT_EQ(told, want);
    };
    std::vector<std::thread> running;
    for (const StartMove& c : cases) running.emplace_back(run, std::cref(c));
    for (std::thread& t : running) t.join();
}

// A folder that moves on between its watch and its listing is listed where the
// walk meets it next, not taken for one listed already under its first path.
TEST(WatcherStart, AFolderMovedBeforeItsListingIsListedWhereTheWalkMeetsIt) {
    Scratch s;
    const std::string root = s.dir("root");
    s.file("root/one/D/doc.pdf");
    s.file("root/two/D/doc.pdf");
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    // The first of one/D and two/D to be watched moves into the other's folder.
    std::string moved;
    const platform::ListingSteps steps = [&](ListingStep step, const std::string& path) {
        if (step != ListingStep::watched || !moved.empty()) return;
        for (const auto& [here, there] : {std::pair{"/one/D", "/two/E"}, {"/two/D", "/one/E"}})
            if (path == root + here) {
                moved = root + there;
                EXPECT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
            }
    };
    const auto listing = platform::listTree(
        fd, root, -1, IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO,
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DONT_FOLLOW, false,
        [](int, const std::string&) { return platform::Visit::list; },
        // Entries are dropped once entered: what a folder held is kept in its count.
        [](platform::ListedFolder& f) { f.entered = uint32_t(f.entries.size()); }, &steps);
    close(fd);
    ASSERT_FALSE(moved.empty());
    bool listedThere = false;
    for (const platform::ListedFolder& f : listing.folders)
        if (f.path == moved) listedThere = !f.moved && f.entered == 1;
    EXPECT_TRUE(listedThere);
}

// A tree whose folders hold many entries each, listed on as many threads as the
// walk takes for it: every folder once, under its own path and parent, and every
// entry once, in its own folder with its own identifier.
TEST(WatcherStart, AWideTreeIsListedWholeWithEveryEntryInItsFolder) {
    Scratch s;
    const std::string root = s.dir("root");
    std::map<std::string, std::string> parentOf; // folder -> the folder holding it
    std::set<std::string> expected;              // every entry's path
    for (int a = 0; a < 10; ++a) {
        const std::string fa = root + "/a" + std::to_string(a);
        parentOf[fa] = root;
        expected.insert(fa);
        for (int b = 0; b < 12; ++b) {
            const std::string rel = "root/a" + std::to_string(a) + "/b" + std::to_string(b);
            parentOf[s.dir(rel)] = fa;
            expected.insert(s.path() + "/" + rel);
            for (int d = 0; d < 10; ++d)
                expected.insert(s.file(rel + "/doc" + std::to_string(d) + ".pdf"));
        }
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::map<std::string, uint64_t> entered; // entry path -> identifier
    size_t twice = 0;
    const uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
    const auto listing = platform::listTree(
        fd, root, -1, mask, mask | IN_DONT_FOLLOW, false,
        [](int, const std::string&) { return platform::Visit::list; },
        [&](platform::ListedFolder& f) {
            for (const platform::ListedEntry& e : f.entries)
                if (!entered.emplace(f.path + "/" + std::string(f.name(e)), e.id).second) ++twice;
        });
    close(fd);
    EXPECT_TRUE(listing.watchedTop);
    EXPECT_FALSE(listing.full);
    EXPECT_EQ(twice, 0u);

    std::map<std::string, int> wdOf;
    for (const platform::ListedFolder& f : listing.folders) {
        EXPECT_FALSE(f.moved || f.gone) << f.path;
        EXPECT_TRUE(wdOf.emplace(f.path, f.wd).second) << f.path << " listed twice";
    }
    ASSERT_EQ(wdOf.size(), parentOf.size() + 1);
    EXPECT_EQ(listing.folders.size(), wdOf.size());
    for (const platform::ListedFolder& f : listing.folders) {
        const auto up = parentOf.find(f.path);
        EXPECT_EQ(f.parent, up == parentOf.end() ? -1 : wdOf.at(up->second)) << f.path;
    }
    std::set<std::string> listed;
    for (const auto& [path, id] : entered) {
        listed.insert(path);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(id, platform::identity(AT_FDCWD, path.c_str(), st.st_ino)) << path;
    }
    EXPECT_EQ(listed, expected);
}

} // namespace
