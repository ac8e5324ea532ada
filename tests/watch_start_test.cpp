// SPDX-License-Identifier: GPL-3.0-or-later
// The watcher's start-up over a tree that changes while it is being listed, on
// several threads at once, through real inotify events.
#include "platform/watch_listing.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"
#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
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

} // namespace
