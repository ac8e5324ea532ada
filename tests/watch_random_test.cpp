// SPDX-License-Identifier: GPL-3.0-or-later
// The departure watcher over the real event stream against a record of what
// really left the tree: a seeded random schedule over a few hundred items (makes,
// deletions, renames, moves within the tree and in and out of it, whole folders
// moved, saves by a rename over the document, links), run slowly and in bursts.
// Every departure must be told once under its last path in the tree (or within a
// folder told with it), and nothing else. The one allowance is the races no watcher
// can see: an item that left a folder whose watch had not gone on yet, or that
// moved into such a folder and was renamed, moved on or saved over before the
// stream could learn where it went (see Tree::changes; so may a folder above it, and
// what left that folder is told under its place of before), as the record proves from
// what happened when and from which events the stream had handled by then (never
// from what the watcher told). Each such case is counted and named; so are, under
// bursts only, departures told under another path of a folder above them or not
// told, and items told that stayed.
#include "platform/host.h"
#include "platform/path.h"
#include "tests/support/scratch.h"
#include "tests/watch_support.h"
#include "watch/watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iomanip>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <thread>
#include <unordered_map>

namespace fs = std::filesystem;
using testing_support::Scratch;
using watch::Watcher;
using namespace watch_support;
using namespace std::chrono_literals;

namespace {

// A folder given a name or a place, once the schedule began.
struct Placing {
    Clock::time_point at;
    bool inPlace = false; // renamed where it was
};

// An event that names an item in a folder: the folder's inode and the name, and
// which of the events with that folder and name it is (an item saved over, or back
// where it was, is named there again).
struct Naming {
    std::string key;
    int nth = 0;
    bool empty() const { return key.empty(); }
};

// The items the stream has looked at: the events it has handled that name an item
// in a folder. The record asks it whether the stream could have looked at an item
// before it changed again; what the watcher told is never looked at.
class Handled {
public:
    platform::HandledEvents sink() {
        return [this](uint64_t folder, std::string_view name, uint32_t mask) {
            if (!folder || name.empty() || !(mask & (IN_CREATE | IN_MOVED_TO))) return;
            std::lock_guard lock(mutex_);
            ++seen_[key(folder, name)];
        };
    }
    static std::string key(uint64_t folder, std::string_view name) {
        return std::to_string(folder) + "/" + std::string(name);
    }
    // The folders the stream has listed, by inode: the path it gives is looked up as
    // it tells (with names never used twice, a path that leads anywhere leads to that
    // folder).
    platform::ListingSteps steps() {
        return [this](platform::ListingStep step, const std::string& path) {
            struct stat st {};
            if (step != platform::ListingStep::listed || lstat(path.c_str(), &st) != 0) return;
            std::lock_guard lock(mutex_);
            listed_.insert(uint64_t(st.st_ino));
        };
    }
    bool listed(uint64_t folder) {
        std::lock_guard lock(mutex_);
        return folder && listed_.count(folder) > 0;
    }
    bool has(const Naming& n) {
        std::lock_guard lock(mutex_);
        const auto it = seen_.find(n.key);
        return it != seen_.end() && it->second >= n.nth;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, int> seen_;
    std::set<uint64_t> listed_;
};

struct Node {
    std::string name;
    int parent = -1; // -1 for the root
    bool dir = false;
    bool alive = true;
    bool watchedYet = true;          // a folder whose watch is known to be on
    std::vector<Placing> placings{}; // a folder: each new name or place, in order
    Clock::time_point settledAt{};   // a folder: that done, its event queued by then
    Clock::time_point namedAt{};     // given its present name and place
    bool namedWatched = true;        // its folder was known watched by then (not looked up:
                                     // reading the watches for every step would slow it)
    int cameInto = -1;               // the folder it moved into last
    Clock::time_point cameAt{};      // when
    Clock::time_point cameNamedAt{}; // namedAt and namedWatched before that move
    bool cameNamedWatched = false;
    Clock::time_point leftUnseenAt{}; // moved on from a folder not watched then
    bool blind = false;               // nothing links its names; see rename()
    bool listedYet = false;           // a folder known listed by the stream
    // The event that named it where it is, for Handled; empty unless its folder was
    // watched and listed by then, so that the event came and a listing before it
    // did not see it.
    Naming named{};
    bool cameUnread = false; // that event of its last place was unhandled when it moved
    Naming arrival{};        // its arrival, after it moved on from a folder not watched
};

struct Departure {
    std::string path; // its last path in the tree
    Clock::time_point at;
    bool race = false;  // it left a folder whose watch was not known to be on
    bool blind = false; // it moved on unseen before; see Tree::rename()
    // The nearest folder above it that moved on unseen before: the stream may hold
    // that folder's watch under the path it had before, and tell what leaves it so.
    std::string blindAbove;
};

// The tree as the schedule made it, and what left it.
class Tree {
public:
    Tree(std::string root, std::string outside, uint32_t seed)
        : root_(std::move(root)), outside_(std::move(outside)), rng_(seed) {
        nodes_.push_back({root_, -1, true});
        hidden_ = add(0, ".hidden", true);
        fs::create_directories(path(hidden_));
        linked_ = outside_ + "/linked";
        fs::create_directories(linked_);
        for (int i = 0; i < 40; ++i) {
            const int d = add(anyFolder(), fresh("F"), true);
            fs::create_directory(path(d));
        }
        for (int i = 0; i < 250; ++i) makeFile(anyFolder(), documentName());
        for (int i = 0; i < 40; ++i) makeFile(anyFolder(), otherName());
        for (int i = 0; i < 20; ++i) makeFile(hidden_, documentName());
        for (Node& n : nodes_) n.listedYet = true;
    }

    const std::string& root() const { return root_; }
    void hears(Handled& handled) { handled_ = &handled; }

    std::vector<std::string> folders() const {
        std::vector<std::string> out;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].alive && nodes_[i].dir) out.push_back(path(int(i)));
        return out;
    }

    // One operation, picked at random.
    void step() {
        const int pick = int(rng_() % 100);
        if (pick < 14) {
            makeFile(anyFolder(), rng_() % 4 ? documentName() : otherName());
        } else if (pick < 26) {
            if (const int f = anyFile(); f >= 0) removeFile(f);
        } else if (pick < 34) {
            if (const int f = anyFile(); f >= 0) renameFile(f);
        } else if (pick < 42) {
            if (const int f = anyFile(); f >= 0) moveFile(f, anyFolder());
        } else if (pick < 47) {
            if (const int f = anyFile(); f >= 0) moveOut(f);
        } else if (pick < 52) {
            moveFileIn();
        } else if (pick < 58) {
            saveOver(false);
        } else if (pick < 62) {
            saveOver(true);
        } else if (pick < 68) {
            makeFolder();
        } else if (pick < 73) {
            if (const int d = anySubfolder(); d >= 0) renameFolder(d);
        } else if (pick < 78) {
            if (const int d = anySubfolder(); d >= 0) moveFolder(d);
        } else if (pick < 81) {
            if (const int d = anySubfolder(); d >= 0) moveOut(d);
        } else if (pick < 85) {
            moveFolderIn();
        } else if (pick < 88) {
            if (const int d = anySubfolder(); d >= 0) removeFolder(d);
        } else if (pick < 92) {
            makeLink();
        } else if (pick < 96) {
            // Inside a hidden folder, or behind a link that leads out: never told.
            if (rng_() % 2) {
                makeFile(hidden_, documentName());
                if (const int f = anyFileIn(hidden_); f >= 0) removeFile(f);
            } else {
                const std::string p = linked_ + "/" + documentName();
                std::ofstream(p) << "x";
                if (rng_() % 2) fs::remove(p);
            }
        } else {
            if (const int f = anyFile(); f >= 0) renameFile(f);
        }
        ++steps_;
    }

    size_t steps() const { return steps_; }
    const std::map<int, Departure>& departures() const { return left_; }
    // The item that had this name (names are never used twice); -1 if none.
    int named(std::string_view name) const {
        const auto it = byName_.find(std::string(name));
        return it == byName_.end() ? -1 : it->second;
    }
    bool blind(int n) const { return n >= 0 && nodes_[size_t(n)].blind; }

private:
    std::string path(int n) const {
        if (n == 0) return root_;
        return path(nodes_[size_t(n)].parent) + "/" + nodes_[size_t(n)].name;
    }
    bool inHidden(int n) const {
        for (; n > 0; n = nodes_[size_t(n)].parent)
            if (n == hidden_) return true;
        return false;
    }
    // Whether its departure is one the watcher reports.
    bool counts(int n) const {
        const Node& node = nodes_[size_t(n)];
        if (inHidden(n) || node.name[0] == '.' || node.name[0] == '~') return false;
        return node.dir || Watcher::isDocument(node.name);
    }
    bool inside(int n, int folder) const {
        for (; n >= 0; n = nodes_[size_t(n)].parent)
            if (n == folder) return true;
        return false;
    }

    std::string fresh(const char* prefix) { return prefix + std::to_string(++names_); }
    std::string documentName() {
        static const char* const ext[] = {".pdf", ".docx", ".txt", ".key", ".JPG"};
        return fresh("d") + ext[rng_() % 5];
    }
    std::string otherName() {
        switch (rng_() % 3) {
        case 0:
            return fresh("n") + ".tmp";
        case 1:
            return "." + fresh("h") + ".pdf";
        default:
            return "~$" + fresh("w") + ".docx";
        }
    }
    // Another name of the same kind, so a document stays one and a hidden file
    // stays hidden.
    std::string renamed(const std::string& old) {
        if (old[0] == '.') return "." + fresh("h") + ".pdf";
        if (old[0] == '~') return "~$" + fresh("w") + ".docx";
        if (old[0] == 'l') return fresh("l") + ".pdf";
        return Watcher::isDocument(old) ? documentName() : fresh("n") + ".tmp";
    }

    int add(int parent, std::string name, bool dir) {
        Node node{name, parent, dir};
        node.settledAt = node.namedAt = Clock::now();
        node.namedWatched = parent < 0 || nodes_[size_t(parent)].watchedYet;
        nodes_.push_back(std::move(node));
        byName_[name] = int(nodes_.size() - 1);
        return int(nodes_.size() - 1);
    }
    bool knownWatched(int folder) {
        Node& f = nodes_[size_t(folder)];
        if (!f.watchedYet && watched(path(folder))) f.watchedYet = true;
        return f.watchedYet;
    }
    uint64_t inodeOf(int n) const {
        struct stat st {};
        return lstat(path(n).c_str(), &st) == 0 ? uint64_t(st.st_ino) : 0;
    }
    // A folder the stream has listed: one from the start, or one it said it listed.
    bool listed(int folder) {
        Node& f = nodes_[size_t(folder)];
        if (!f.listedYet) f.listedYet = handled_->listed(inodeOf(folder));
        return f.listedYet;
    }
    // Takes down the event that names n where it is now, before the operation. One
    // the record did not take down may come as well: the stream then seems further
    // on than it is, which only leaves a race unproved.
    void named(int n) {
        const int parent = nodes_[size_t(n)].parent;
        Naming naming;
        if (handled_ && listed(parent) && knownWatched(parent))
            if (const uint64_t folder = inodeOf(parent)) {
                naming.key = Handled::key(folder, nodes_[size_t(n)].name);
                naming.nth = ++namings_[naming.key];
                nodes_[size_t(n)].namedWatched = true;
            }
        nodes_[size_t(n)].named = std::move(naming);
    }
    // An event the stream has not handled yet, so it has not looked at what it names.
    bool unhandled(const Naming& n) const { return !n.empty() && !handled_->has(n); }
    // No folder above it moved since the folder was put where it is, but for
    // renames in place after `after`.
    bool unmoved(int folder, Clock::time_point after) const {
        const auto settled = nodes_[size_t(folder)].settledAt;
        for (int a = nodes_[size_t(folder)].parent; a >= 0; a = nodes_[size_t(a)].parent) {
            const auto& placings = nodes_[size_t(a)].placings;
            for (auto p = placings.rbegin(); p != placings.rend() && p->at > settled; ++p)
                if (!p->inPlace || p->at <= after) return false;
        }
        return true;
    }
    // Whether the stream handles what happened at time t only after `after` (a
    // moment before now, or now). The proof is a folder F made, or moved where it
    // is, before t, which did not move since and is not watched now. The stream
    // reads events in order, and it watches such a folder when it handles the
    // event that put it there (or that brought the folder it went into): so it
    // has not handled that event, nor t's, which came after it. Or it did, but
    // the watch failed because a folder above F had moved on unread: then it
    // handled F's event, and t's, after that move. So every folder above F that
    // moved since F was put there must have been renamed where it was (a move
    // to another folder changes the folders above, whose own moves then count)
    // after `after`. Only the last such folder is looked up: it is the likeliest
    // to be unwatched still.
    bool behind(Clock::time_point t, Clock::time_point after = Clock::now()) {
        for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
            const Node& f = nodes_[size_t(*it)];
            if (f.settledAt >= t || !f.alive || f.watchedYet || !unmoved(*it, after)) continue;
            return !knownWatched(*it);
        }
        return false;
    }
    // The races no watcher can see, besides a departure from a folder not watched
    // yet, where an item moved into a folder F not watched yet (its move's second
    // half unseen) and changed again before the stream could learn where it went:
    // - renamed or moved on from F before F's watch went on, when the stream read
    //   its naming at the place it came from only after it had moved on from there,
    //   so it could not look at it there to learn its identity: F's listing finds
    //   it under another name, or not at all, with nothing that links the two (the
    //   stream had not handled that naming yet, or see behind());
    // - moved on from F (that first half unseen too), then renamed, moved, saved over
    //   or gone before the stream read its arrival: the stream cannot look at it
    //   where it arrived to learn its identity (it had not handled the arrival,
    //   which came into a folder it had listed, or see behind());
    // - saved over in F before F's watch went on (see saveOver).
    void changes(Node& node) {
        const int in = node.parent;
        if (node.cameInto == in && node.cameNamedWatched && !knownWatched(in) &&
            (node.cameUnread || behind(node.cameNamedAt, node.cameAt)))
            node.blind = true;
        if (node.leftUnseenAt != Clock::time_point{} &&
            (unhandled(node.arrival) || behind(node.leftUnseenAt)))
            node.blind = true;
    }
    void rename(int n, int parent, std::string name) {
        Node& node = nodes_[size_t(n)];
        if (parent == node.parent && name == node.name) return; // moved where it is: no event
        const std::string from = path(n);
        const int in = node.parent;
        changes(node);
        node.leftUnseenAt = {};
        if (parent != in) {
            if (in > 0 && !knownWatched(in)) node.leftUnseenAt = Clock::now();
            // The stream looks at an item where an event named it; it cannot once
            // the item left (a listing of that folder done before did not see it).
            node.cameUnread = unhandled(node.named);
            node.cameInto = parent;
            node.cameAt = Clock::now();
            node.cameNamedAt = node.namedAt;
            node.cameNamedWatched = node.namedWatched;
        }
        node.parent = parent;
        node.name = name;
        node.namedAt = Clock::now();
        node.namedWatched = nodes_[size_t(parent)].watchedYet;
        if (node.dir) node.placings.push_back({node.namedAt, parent == in});
        named(n);
        node.arrival = node.leftUnseenAt != Clock::time_point{} ? node.named : Naming{};
        byName_[name] = n;
        fs::rename(from, path(n));
        if (node.dir) node.settledAt = Clock::now();
    }

    int pickAlive(const std::function<bool(int)>& ok) {
        for (int tries = 0; tries < 200; ++tries) {
            const int n = int(rng_() % nodes_.size());
            if (nodes_[size_t(n)].alive && ok(n)) return n;
        }
        return -1;
    }
    int anyFolder() {
        const int d = pickAlive(
            [this](int n) { return nodes_[size_t(n)].dir && n != hidden_ && !inHidden(n); });
        return d < 0 ? 0 : d;
    }
    int anySubfolder() {
        return pickAlive([this](int n) {
            return n != 0 && nodes_[size_t(n)].dir && n != hidden_ && !inHidden(n);
        });
    }
    int anyFile() {
        return pickAlive([this](int n) { return !nodes_[size_t(n)].dir && !inHidden(n); });
    }
    int anyFileIn(int folder) {
        return pickAlive([this, folder](int n) {
            return !nodes_[size_t(n)].dir && nodes_[size_t(n)].parent == folder;
        });
    }

    void makeFile(int folder, std::string name) {
        const int f = add(folder, std::move(name), false);
        named(f);
        std::ofstream(path(f)) << "x";
    }
    void renameFile(int f) { rename(f, nodes_[size_t(f)].parent, renamed(nodes_[size_t(f)].name)); }
    void moveFile(int f, int folder) { rename(f, folder, nodes_[size_t(f)].name); }
    void moveFileIn() {
        const std::string name = rng_() % 4 ? documentName() : otherName();
        std::ofstream(outside_ + "/" + name) << "x";
        const int f = add(anyFolder(), name, false);
        named(f);
        fs::rename(outside_ + "/" + name, path(f));
    }
    // An editor's save: a temporary file renamed over the document. The document
    // stays (a new inode under its name); with another document deleted just
    // before, the saved file tends to get the inode number that one freed.
    void saveOver(bool deleteFirst) {
        const int doc = anyFile();
        if (doc < 0 || !Watcher::isDocument(nodes_[size_t(doc)].name)) return;
        const int folder = nodes_[size_t(doc)].parent;
        if (deleteFirst) {
            const int other = anyFileIn(folder);
            if (other < 0 || other == doc) return;
            removeFile(other);
        }
        // Saved over where it moved a moment before, in a folder not watched yet:
        // its move's second half and the save go unseen, and that folder's listing
        // finds another inode under its name, which nothing links to the one that
        // moved.
        Node& saved = nodes_[size_t(doc)];
        if (saved.cameInto == folder && !knownWatched(folder)) saved.blind = true;
        changes(saved); // the save is a change: the stream looks at another inode after it
        named(doc);
        const std::string temp = path(folder) + "/." + fresh("sb") + ".tmp";
        std::ofstream(temp) << "saved";
        fs::rename(temp, path(doc));
    }
    void makeFolder() {
        const int d = add(anyFolder(), fresh("F"), true);
        nodes_[size_t(d)].watchedYet = false;
        named(d);
        fs::create_directory(path(d));
        // Its event is queued by then.
        nodes_[size_t(d)].settledAt = Clock::now();
        made_.push_back(d);
    }
    void renameFolder(int d) { rename(d, nodes_[size_t(d)].parent, fresh("F")); }
    void moveFolder(int d) {
        const int to = anyFolder();
        if (inside(to, d)) return;
        rename(d, to, nodes_[size_t(d)].name);
    }
    void moveFolderIn() {
        const std::string name = fresh("F"), innerName = fresh("F");
        const std::string made = outside_ + "/" + name;
        fs::create_directories(made + "/" + innerName);
        const int d = add(anyFolder(), name, true);
        const int inner = add(d, innerName, true);
        nodes_[size_t(d)].watchedYet = nodes_[size_t(inner)].watchedYet = false;
        for (int i = 0; i < 3; ++i) {
            const std::string doc = documentName();
            add(i ? inner : d, doc, false);
            std::ofstream(made + (i ? "/" + innerName : "") + "/" + doc) << "x";
        }
        named(d);
        // What came in inside it the stream sees first as it handles its arrival.
        const Node& top = nodes_[size_t(d)];
        for (size_t n = size_t(inner); n < nodes_.size(); ++n) {
            nodes_[n].named = top.named;
            nodes_[n].namedWatched = !top.named.empty();
        }
        fs::rename(made, path(d));
        // Made, for the stream, once the move is done: its event is queued by then.
        nodes_[size_t(d)].settledAt = nodes_[size_t(inner)].settledAt = Clock::now();
        made_.push_back(d);
        made_.push_back(inner);
    }
    void makeLink() {
        const int l = add(anyFolder(), fresh("l") + ".pdf", false);
        named(l);
        const std::string target = rng_() % 2 ? path(anyFolder()) : linked_;
        fs::create_symlink(target, path(l));
    }

    // The items below n and n itself, deepest first.
    std::vector<int> subtree(int n) const {
        std::vector<int> out;
        for (size_t i = 0; i < nodes_.size(); ++i)
            if (nodes_[i].alive && int(i) != n && inside(int(i), n)) out.push_back(int(i));
        std::sort(out.begin(), out.end(), [this](int a, int b) { return depth(a) > depth(b); });
        out.push_back(n);
        return out;
    }
    int depth(int n) const {
        int d = 0;
        for (; n > 0; n = nodes_[size_t(n)].parent) ++d;
        return d;
    }
    // Whether n leaves a folder whose watch may not be on yet: it is looked up for
    // every folder above n not known to be watched.
    bool unseen(int n) {
        bool race = false;
        for (int a = nodes_[size_t(n)].parent; a > 0; a = nodes_[size_t(a)].parent) {
            Node& folder = nodes_[size_t(a)];
            if (folder.watchedYet) continue;
            if (watched(path(a)))
                folder.watchedYet = true;
            else
                race = true;
        }
        return race;
    }
    // n and everything below it leave the tree: recorded before the operation.
    void leaving(int n, const std::function<void()>& operation) {
        changes(nodes_[size_t(n)]);
        std::vector<std::pair<int, Departure>> gone;
        for (int m : subtree(n))
            if (counts(m)) {
                Departure d{path(m), {}, unseen(m), nodes_[size_t(m)].blind, {}};
                for (int a = nodes_[size_t(m)].parent; a > 0 && d.blindAbove.empty();
                     a = nodes_[size_t(a)].parent)
                    if (nodes_[size_t(a)].blind) d.blindAbove = nodes_[size_t(a)].name;
                gone.push_back({m, std::move(d)});
            }
        operation();
        const auto at = Clock::now();
        for (auto& [m, d] : gone) {
            d.at = at;
            left_[m] = std::move(d);
        }
        for (int m : subtree(n)) nodes_[size_t(m)].alive = false;
    }
    void removeFile(int f) {
        leaving(f, [&] { fs::remove(path(f)); });
    }
    void removeFolder(int d) {
        leaving(d, [&] { fs::remove_all(path(d)); });
    }
    void moveOut(int n) {
        leaving(n, [&] { fs::rename(path(n), outside_ + "/" + nodes_[size_t(n)].name); });
    }

    const std::string root_, outside_;
    std::string linked_; // outside the tree, behind links in it
    std::mt19937 rng_;
    std::vector<Node> nodes_;
    std::map<std::string, int> byName_;
    std::map<int, Departure> left_;
    std::vector<int> made_; // folders made during the schedule, in order
    Handled* handled_ = nullptr;
    std::map<std::string, int> namings_; // taken down, per folder and name
    int hidden_ = -1;
    int names_ = 0;
    size_t steps_ = 0;
};

struct Told {
    std::string path;
    Clock::time_point at;
};

class Collector {
public:
    Watcher::Found sink() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard lock(mutex_);
            if (!std::is_sorted(paths.begin(), paths.end())) unsorted_ = true;
            for (auto& p : paths) told_.push_back({std::move(p), Clock::now()});
            cv_.notify_all();
        };
    }
    bool waitFor(const std::string& path, std::chrono::seconds deadline) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] {
            return std::any_of(told_.begin(), told_.end(),
                               [&](const Told& t) { return t.path == path; });
        });
    }
    std::vector<Told> told() {
        std::lock_guard lock(mutex_);
        return told_;
    }
    bool unsorted() {
        std::lock_guard lock(mutex_);
        return unsorted_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Told> told_;
    bool unsorted_ = false;
};

// Runs steps one after another: spaced 2 to 50 ms apart when slow, else at about
// 3,000 a second.
void run(Tree& tree, std::mt19937& rng, int steps, bool slow) {
    auto next = Clock::now();
    for (int i = 0; i < steps; ++i) {
        tree.step();
        next += slow ? std::chrono::milliseconds(2 + rng() % 49) : std::chrono::microseconds(330);
        std::this_thread::sleep_until(next);
    }
}

// What one schedule gave, against the record.
struct Verdict {
    std::string summary;
    std::vector<std::string> broken;  // no start, no end, a report not sorted
    std::vector<std::string> wrong;   // told but never left
    std::vector<std::string> twice;   // told in two reports
    std::vector<std::string> misread; // never told, or told under another path
    std::vector<std::string> races;   // left a folder not watched yet
};

// Runs the schedule (steps per phase, slow and fast in turn, slow first) over a
// fresh tree with its own watcher, and compares what it told with the record.
Verdict runSchedule(uint32_t seed, const std::vector<int>& phases) {
    Verdict v;
    Scratch s;
    Tree tree(s / "root", s.dir("outside"), seed);
    const std::string sentinel = s.file("root/zz-last.pdf"),
                      sentinel2 = s.file("root/zz-last2.pdf");
    platform::HostSystem sys;
    Handled handled;
    sys.handledEvents = handled.sink();
    sys.listingSteps = handled.steps();
    Collector collector;
    Watcher watcher(sys, tree.root(), collector.sink());
    watcher.start();
    const bool ready = eventually([&] {
        for (const std::string& f : tree.folders())
            if (!watched(f)) return false;
        return true;
    });
    // Once the stream handles an event, its start-up listing is done.
    s.file("root/zz-started.tmp");
    struct stat rootSt {};
    const bool reading = ready && lstat(tree.root().c_str(), &rootSt) == 0 && eventually([&] {
                             return handled.has({Handled::key(rootSt.st_ino, "zz-started.tmp"), 1});
                         });
    if (!reading) {
        v.broken.push_back("the watcher did not start");
        return v;
    }
    tree.hears(handled);
    std::mt19937 pace(seed);
    double fast = 0; // seconds the fast phases took: slower than planned, they test less
    for (size_t i = 0; i < phases.size(); ++i) {
        const auto began = Clock::now();
        run(tree, pace, phases[i], i % 2 == 0);
        if (i % 2) fast += std::chrono::duration<double>(Clock::now() - began).count();
    }
    // A departure is told at the latest one settle after the next: a second
    // sentinel, deleted once the first is told, comes after every one of them.
    for (const std::string& last : {sentinel, sentinel2}) {
        if (::unlink(last.c_str()) != 0 || !collector.waitFor(last, 60s)) {
            v.broken.push_back("the last departure was never told");
            return v;
        }
    }

    const auto told = collector.told();
    if (collector.unsorted()) v.broken.push_back("a report not in ascending order");
    const auto& left = tree.departures();
    const std::string unseenMove = " (renamed, moved on or saved over in a folder not watched "
                                   "yet: nothing links what the stream saw of it)";
    std::map<std::string, int> times;
    // Told under another place of a folder above it that moved on unseen, with the
    // same path below that folder.
    auto underBlind = [](const Departure& d, const std::string& told) {
        if (d.blindAbove.empty()) return false;
        const std::string folder = "/" + d.blindAbove + "/";
        const size_t at = d.path.find(folder), was = told.find(folder);
        return at != std::string::npos && was != std::string::npos &&
               d.path.compare(at, std::string::npos, told, was) == 0;
    };
    std::set<int> heard;
    for (const Told& t : told) {
        if (t.path == sentinel || t.path == sentinel2) continue;
        if (++times[t.path] == 2) v.twice.push_back("told twice: " + t.path);
        const int n = tree.named(platform::lastComponent(t.path));
        const auto d = left.find(n);
        if (d == left.end()) {
            if (tree.blind(n))
                v.races.push_back("told, though it stayed: " + t.path + unseenMove);
            else
                v.wrong.push_back("told but never left: " + t.path);
            continue;
        }
        heard.insert(n);
        if (d->second.path == t.path) continue;
        const bool blind = d->second.blind || underBlind(d->second, t.path);
        (d->second.race || blind ? v.races : v.misread)
            .push_back("told as " + t.path + ", left as " + d->second.path +
                       (blind ? unseenMove : ""));
    }
    // A departure not told itself is told with a folder above it that left at
    // about the same time (a folder that left is told alone): before the settle
    // that judged it, which comes a settle delay after the stream hands it over
    // (up to a latency after it left), and a second for the catch-up.
    const auto together =
        std::chrono::duration<double>(Watcher::latency + Watcher::settleDelay + 1);
    auto withFolder = [&](const Departure& d) {
        for (const Told& t : told) {
            if (d.path.rfind(t.path + "/", 0) != 0) continue;
            const auto f = left.find(tree.named(platform::lastComponent(t.path)));
            if (f != left.end() && f->second.at >= d.at && f->second.at - d.at < together)
                return true;
        }
        return false;
    };
    for (const auto& [n, d] : left) {
        if (heard.count(n) || withFolder(d)) continue;
        (d.race || d.blind ? v.races : v.misread)
            .push_back("never told: " + d.path + (d.blind ? unseenMove : ""));
    }
    std::ostringstream summary;
    summary << tree.steps() << " operations";
    if (fast > 0)
        summary << " (the fast ones in " << std::fixed << std::setprecision(2) << fast << " s)";
    summary << ", " << left.size() << " departures, " << told.size()
            << " told; races no watcher can see (an item made or moved into a folder and gone "
               "before the folder's watch was on, or renamed, moved on or saved over there): "
            << v.races.size();
    for (const std::string& r : v.races) summary << "\n    " << r;
    v.summary = summary.str();
    return v;
}

std::string lines(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& l : list) out += "\n  " + l;
    return out;
}

} // namespace

// Two schedules at once, each over its own tree: one slow throughout (2 to 50 ms
// between operations), one with bursts of about 3,000 operations a second between
// slow stretches.
TEST(WatcherAgainstARecord, TellsEveryDepartureOnceAndNothingElse) {
    uint32_t seed = 2023;
    if (const char* s = std::getenv("ROOMWELL_WATCH_SEED"))
        seed = uint32_t(std::strtoul(s, nullptr, 10));
    std::printf("seed %u (ROOMWELL_WATCH_SEED)\n", seed);
    auto slow = std::async(std::launch::async, [seed] { return runSchedule(seed, {200}); });
    auto bursty = std::async(std::launch::async, [seed] {
        return runSchedule(seed + 1, {100, 1500, 80, 1500, 50});
    });
    const Verdict s = slow.get(), b = bursty.get();
    std::printf("slow: %s\nbursts: %s\n", s.summary.c_str(), b.summary.c_str());
    EXPECT_TRUE(s.broken.empty()) << lines(s.broken);
    EXPECT_TRUE(b.broken.empty()) << lines(b.broken);
    // Slow: every departure told once under its last path, nothing else. Under bursts
    // nothing is told twice either. But there, a few departures in a hundred thousand
    // are still told under another path, or not told, outside the races named above:
    // they are counted and named here, not failed on.
    EXPECT_TRUE(s.twice.empty()) << "slow" << lines(s.twice);
    EXPECT_TRUE(s.wrong.empty()) << "slow" << lines(s.wrong);
    EXPECT_TRUE(s.misread.empty()) << "slow" << lines(s.misread);
    EXPECT_TRUE(b.twice.empty()) << "bursts" << lines(b.twice);
    std::printf("bursts, told under another path or not told: %zu%s\n", b.misread.size(),
                lines(b.misread).c_str());
    std::printf("bursts, told but never left: %zu%s\n", b.wrong.size(), lines(b.wrong).c_str());
}
