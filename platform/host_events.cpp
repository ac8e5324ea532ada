// SPDX-License-Identifier: GPL-3.0-or-later
// The file-system event stream and serial queues on this host.
//
// The stream is inotify over the whole tree: one watch per folder, folders that
// appear are added and listed, folders that leave are dropped. Its events become
// file-level events with FSEvents' flag values. The file identifier is the entry's
// inode number together with its generation, from an index (name -> identifier) of
// every watched folder, so a deletion carries it although the entry is gone, and
// the two halves of a move share it even when the second half went unseen: a
// folder made a moment before the move had no watch yet, and its listing tells
// what it holds as moved in.
// The reader runs behind the tree: by the time it handles a move, the folder may
// have moved on. So a watched folder's path follows its own moves, told by its
// parent's events (not by looking it up again), a folder that could not be watched
// where an event put it is tried again where it is now, and a watch goes only when
// its folder was deleted or moved to a place the stream does not watch.
// A reader thread collects the events and hands each batch to the caller's queue
// once the latency has passed since the batch's first event. Asked to catch up, it
// reads what the kernel had queued by then and hands it over at once, so the
// caller can judge the tree knowing every event from before it looked.
#include "platform/entry_index.h"
#include "platform/host.h"
#include "platform/path.h"
#include "platform/watch_listing.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point later(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(seconds < 0 ? 0 : seconds));
}

class HostQueue final : public SerialQueue {
public:
    explicit HostQueue(const std::string& label) : worker_([this] { run(); }) {
        // Thread names hold 15 characters; the label's end is the telling part.
        const std::string name = label.size() > 15 ? label.substr(label.size() - 15) : label;
        pthread_setname_np(worker_.native_handle(), name.c_str());
    }

    // Tasks not yet started are dropped; a running one is waited for.
    ~HostQueue() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        worker_.join();
    }

    void async(std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_all();
    }

    void after(double seconds, std::function<void()> task) override {
        {
            std::lock_guard lock(mutex_);
            // Equal times keep their order: a multimap inserts after equal keys.
            timers_.emplace(later(seconds), std::move(task));
        }
        wake_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            const auto now = Clock::now();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                tasks_.push_back(std::move(timers_.begin()->second));
                timers_.erase(timers_.begin());
            }
            if (!tasks_.empty()) {
                auto task = std::move(tasks_.front());
                tasks_.pop_front();
                lock.unlock();
                task();
                task = nullptr; // its captures go before the lock is taken again
                lock.lock();
                continue;
            }
            if (timers_.empty())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, timers_.begin()->first);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
    bool stopping_ = false;
    std::thread worker_; // last: it starts running once everything above exists
};

std::string join(const std::string& dir, std::string_view name) {
    std::string p;
    p.reserve(dir.size() + 1 + name.size());
    p = dir == "/" ? std::string() : dir;
    p += '/';
    p += name;
    return p;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;
// The root may be a link to its folder: its own watch follows the link.
constexpr uint32_t rootMask = watchMask & ~uint32_t(IN_DONT_FOLLOW);
// A folder above a root that is not a folder yet: anything appearing in it, or the
// folder itself going, may change what the root's path leads to.
constexpr uint32_t waitMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The flag FSEvents sets when events were lost and the tree must be looked at again.
constexpr uint32_t mustScanSubDirs = 0x1;

// What the advice to raise the limit of watches suggests: twice the present limit,
// and no less than a figure that holds a large home.
std::string raiseCommand() {
    unsigned long long now = 0;
    if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_user_watches", "re")) {
        if (std::fscanf(f, "%llu", &now) != 1) now = 0;
        std::fclose(f);
    }
    return "sudo sysctl fs.inotify.max_user_watches=" +
           std::to_string(std::max(now * 2, 524288ull));
}

class InotifyStream final : public EventStream {
public:
    using Batch = std::function<void(std::vector<FileEvent>)>;
    using Limited = std::function<void(std::string)>;

    InotifyStream(std::string root, double latency, SerialQueue& queue, Batch batch,
                  Limited limited, ListingSteps steps, HandledEvents handled)
        : root_(std::move(root)), base_(root_), latency_(latency), queue_(queue),
          batch_(std::make_shared<Batch>(std::move(batch))),
          limited_(std::make_shared<Limited>(std::move(limited))), steps_(std::move(steps)),
          handled_(std::move(handled)) {
        while (base_.size() > 1 && base_.back() == '/') base_.pop_back();
    }

    ~InotifyStream() override {
        if (reader_.joinable()) {
            const uint64_t one = 1;
            ssize_t n = write(stop_, &one, sizeof one);
            (void)n;
            reader_.join();
        }
        if (fd_ >= 0) close(fd_);
        if (stop_ >= 0) close(stop_);
        if (ask_ >= 0) close(ask_);
    }

    void catchUp(std::function<void()> caughtUp) override {
        {
            std::lock_guard lock(askMutex_);
            asked_.push_back(std::move(caughtUp));
        }
        asks_.fetch_add(1, std::memory_order_release);
        const uint64_t one = 1;
        ssize_t n = write(ask_, &one, sizeof one);
        (void)n;
    }

    // Watches the tree, or the folders above a root that is not one yet, and starts
    // the reader; false when nothing at all can be watched.
    bool start() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        ask_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0 || stop_ < 0 || ask_ < 0) return false;
        if (!attach()) return false;
        reader_ = std::thread([this] { run(); });
        return true;
    }

private:
    // A watched folder. Its entries are in index_ under its watch.
    struct Folder {
        std::string path;
        uint64_t ino = 0;   // to tell a folder that moved from one seen twice (bind mount)
        int parent = -1;    // the watch of the folder holding it; -1 for the root
        uint32_t count = 0; // its entries in index_
        uint32_t gen = 0;   // the last rescan that found it
        // When its watch went on: its place among the start's watches, or after
        // them all for a folder watched later.
        uint32_t watched = UINT32_MAX;
    };
    // The first half of a move, until its second half comes.
    struct Moved {
        uint64_t id;
        size_t event;    // its event in pending_; npos once delivered
        int folder = -1; // the watched folder that moved, if it is one
        int from = -1;   // the watched folder it left
        std::string name;
        bool guessed = false; // id taken by name from an earlier move: looked at where it arrives
        bool dir = false;
        uint64_t at = 0; // its event's place in what was read (see read_)
    };
    // Where a watched folder was when it moved away, until the queue is drained:
    // if no event or listing has put it elsewhere by then, it left the tree.
    struct Away {
        int parent;
        std::string name;
        std::string path; // its path then
    };
    // A folder an event put in a watched folder that could not be watched there:
    // it had moved on already. Tried again under its parent's present path until
    // an event tells where it went.
    struct Retry {
        int parent;
        std::string name;
        Clock::time_point since;
    };

    // Watches the tree when the root leads to a folder; otherwise watches the
    // nearest folders above it for its arrival. Repeated while the root changes
    // under it, a few times at most.
    bool attach() {
        for (int round = 0; round < 8; ++round) {
            if (isFolder(base_)) {
                addTree(base_, -1, false);
                quietListing_ = true;
                if (rootWd_ >= 0) {
                    for (int w : waits_) inotify_rm_watch(fd_, w);
                    waits_.clear();
                    return true;
                }
            }
            const std::string above = waitAbove();
            // The root may have come while the watches above it went on, or a
            // folder on the way to it, which the watch above it came too late for.
            if (!isFolder(base_) && nearestAbove(base_) == above) return !waits_.empty();
        }
        return rootWd_ >= 0 || !waits_.empty();
    }

    static std::string nearestAbove(const std::string& path) {
        std::string q = parentOf(path);
        while (q != "/" && q != "." && !isFolder(q)) q = parentOf(q);
        return q;
    }

    // Watches the nearest existing folder above the root, and when the root is a
    // link, above each path its links lead to; returns the first of them.
    std::string waitAbove() {
        std::vector<int> now;
        std::string p = base_;
        std::string first;
        for (int hop = 0; hop < 40; ++hop) {
            const std::string q = nearestAbove(p);
            if (hop == 0) first = q;
            const int wd = inotify_add_watch(fd_, q.c_str(), waitMask);
            if (wd >= 0 && std::find(now.begin(), now.end(), wd) == now.end()) now.push_back(wd);
            if (wd < 0 && errno == ENOSPC) tellLimit();
            struct stat st {};
            if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
            char target[4096];
            const ssize_t n = readlink(p.c_str(), target, sizeof target);
            if (n <= 0 || size_t(n) >= sizeof target) break;
            std::string t(target, size_t(n));
            p = t[0] == '/' ? t : join(parentOf(p), t);
        }
        for (int w : waits_)
            if (std::find(now.begin(), now.end(), w) == now.end()) inotify_rm_watch(fd_, w);
        waits_ = std::move(now);
        return first;
    }

    // The root left (deleted, moved away, unmounted): everything is dropped and the
    // stream waits for a folder at the root's path again.
    void loseRoot() {
        for (const auto& [wd, f] : folders_) inotify_rm_watch(fd_, wd);
        folders_.clear();
        index_ = EntryIndex();
        stale_ = 0;
        moved_.clear();
        away_.clear();
        retry_.clear();
        relisted_.clear();
        lone_.reset();
        incomplete_.clear();
        children_.clear();
        rootWd_ = -1;
        quietListing_ = false;
        attach();
    }

    void tellLimit() {
        if (told_) return;
        told_ = true;
        if (!*limited_) return;
        queue_.async([limited = limited_, raise = raiseCommand()] { (*limited)(raise); });
    }

    // Whether path is still the folder with inode ino.
    bool holds(const std::string& path, uint64_t ino) const {
        struct stat st {};
        const int r = path == base_ ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
        return r == 0 && S_ISDIR(st.st_mode) && st.st_ino == ino;
    }

    // The watches of the folder and of every folder below it.
    std::vector<int> subtree(int top) const {
        std::vector<int> out;
        for (const auto& [wd, f] : folders_) {
            int p = wd;
            for (int hops = 0; p >= 0 && hops < 4096; ++hops) {
                if (p == top) {
                    out.push_back(wd);
                    break;
                }
                const auto it = folders_.find(p);
                if (it == folders_.end()) break;
                p = it->second.parent;
            }
        }
        return out;
    }

    // A watched folder now lives at path, in the folder watched by parent: it and
    // everything below it keep their watches and entries under the new path.
    void moveTree(int wd, const std::string& path, int parent) {
        const std::string old = folders_[wd].path;
        place(wd, folders_[wd], path, parent);
        away_.erase(wd);
        std::vector<int> relist;
        if (incomplete_.count(wd)) relist.push_back(wd);
        for (int w : subtree(wd)) {
            if (w == wd || awayBelow(w, wd)) continue;
            std::string& p = folders_[w].path;
            if (p.compare(0, old.size(), old) == 0) p = path + p.substr(old.size());
            if (incomplete_.count(w)) relist.push_back(w);
        }
        // A listing that found a folder where the events have put it now told
        // nothing more: taken later, it would put the folder back there after a
        // move read since.
        std::erase_if(relisted_, [this](const auto& r) {
            const auto f = folders_.find(r.first);
            return f != folders_.end() && f->second.path == r.second.path &&
                   f->second.parent == r.second.parent;
        });
        // One that a walk found moved on before it could list it, or before it
        // could watch a folder in it, is listed here now, under its own watch only.
        for (int w : relist) {
            const auto it = folders_.find(w);
            if (it == folders_.end() || !incomplete_.count(w)) continue; // listed above
            const std::string at = it->second.path;
            addTree(at, it->second.parent, true, w);
        }
    }

    // Whether w, or a folder between it and top, moved away from below top: it keeps
    // the path it had when it left, which its events read since carry, until an
    // event or a listing tells where it went.
    bool awayBelow(int w, int top) const {
        if (away_.empty()) return false; // the common case: no parent walk per folder
        for (int hops = 0; w >= 0 && w != top && hops < 4096; ++hops) {
            if (away_.count(w)) return true;
            const auto it = folders_.find(w);
            if (it == folders_.end()) return false;
            w = it->second.parent;
        }
        return false;
    }

    // A folder left the tree from the path it had then: its watches and those below
    // it go. What arrived in them is told under the paths they had when it left.
    void dropTree(int top, const std::string& leftFrom) {
        const std::string now = folders_[top].path;
        for (int w : subtree(top)) {
            inotify_rm_watch(fd_, w);
            if (!found_.empty()) {
                const std::string& p = folders_[w].path;
                dropped_[w] =
                    p.compare(0, now.size(), now) == 0 ? leftFrom + p.substr(now.size()) : p;
            }
            forget(w);
        }
    }

    // The folder's path and parent, and the key it is found under by its parent's
    // events.
    void place(int wd, Folder& f, std::string path, int parent) {
        unplace(wd, f);
        f.path = std::move(path);
        f.parent = parent;
        children_[childKey(parent, platform::lastComponent(f.path))] = wd;
    }
    void unplace(int wd, const Folder& f) {
        if (f.path.empty()) return;
        const auto it = children_.find(childKey(f.parent, platform::lastComponent(f.path)));
        if (it != children_.end() && it->second == wd) children_.erase(it);
    }
    static std::string childKey(int parent, std::string_view name) {
        std::string key = std::to_string(parent);
        key += '/';
        key += name;
        return key;
    }
    // The watch of the folder name in the folder watched by parent; -1 if none.
    int child(int parent, std::string_view name) const {
        const auto it = children_.find(childKey(parent, name));
        return it == children_.end() ? -1 : it->second;
    }

    // A folder a listing found under a new path takes it.
    void takeRelisted(int wd) {
        const auto it = relisted_.find(wd);
        if (it == relisted_.end()) return;
        const Relisted r = std::move(it->second);
        relisted_.erase(it);
        if (folders_.count(wd) && folders_.count(r.parent)) moveTree(wd, r.path, r.parent);
    }

    void forget(int wd) {
        relisted_.erase(wd);
        incomplete_.erase(wd);
        const auto it = folders_.find(wd);
        if (it == folders_.end()) return;
        unplace(wd, it->second);
        away_.erase(wd);
        stale_ += it->second.count;
        folders_.erase(it);
        // Entries of folders gone are dropped in one sweep once they are many.
        if (stale_ > 4096 && stale_ * 4 > index_.size()) {
            index_.rebuild([this](int w, std::string_view, EntryIndex::Entry, bool) {
                return folders_.count(w) > 0;
            });
            stale_ = 0;
        }
    }

    // Adds a watch to top and every folder below it and enters their entries in the
    // index; with report, what they hold is told as moved in. The watch goes on
    // before the listing, so a folder made meanwhile is seen either way. At the
    // system's limit of watches the folders already watched stay watched and the
    // rest of this walk is skipped. False when top itself is not there to watch
    // (no longer there, or not a folder). The walk runs on several threads when the
    // tree is large; what it found is entered here, on the reader's thread.
    // With own, top is that watched folder: another one there now is not listed.
    bool addTree(const std::string& top, int parent, bool report, int own = -1) {
        const bool isRoot = top == base_;
        enteringEarly_ = !report && !rescanning_ && folders_.empty();
        size_t listed = 0;
        TreeListing listing = listTree(
            fd_, top, parent, isRoot ? rootMask : watchMask, watchMask, isRoot,
            [this, &top, own](int wd, const std::string& path) {
                return own >= 0 && wd != own && path == top ? Visit::skip : visit(wd, path);
            },
            [this, report, &listed](ListedFolder& l) {
                ++listed;
                enterEntries(l, report);
            },
            steps_ ? &steps_ : nullptr, report);
        enteringEarly_ = false;
        if (listing.full) tellLimit();
        // Folders met under a new path move once every folder is in.
        for (ListedFolder& l : listing.folders)
            if (!l.moved) enterFolder(l, report);
        for (int wd : listing.incomplete)
            if (folders_.count(wd)) incomplete_.insert(wd);
        for (ListedFolder& l : listing.folders)
            if (l.moved) enterFolder(l, report);
        followFound();
        const bool watched = listing.full || listing.watchedTop;
        // A large walk's listings, made on other threads and freed by now, leave
        // pages behind in their heaps: they go back to the system.
        if (listed >= 1024) {
            listing = {};
            malloc_trim(0);
        }
        return watched;
    }

    // Watched folders whose move's first half was read and that a listing found
    // where they went, told as moved in there: one the walk could not watch there
    // (it moved on, or went, first) has its watch follow it there all the same, as
    // one it watched does (enterFolder), so the events read from it from now on
    // have the paths they had. Done once the walk is over: it reads folders_.
    void followFound() {
        if (foundAway_.empty()) return;
        const std::vector<Found> found = std::move(foundAway_);
        foundAway_.clear();
        for (const Found& e : found) {
            const auto at = folders_.find(e.wd);
            if (at == folders_.end()) continue;
            for (const auto& [cookie, m] : moved_) {
                if (m.id != e.id || m.folder < 0 || !away_.count(m.folder) ||
                    !folders_.count(m.folder))
                    continue;
                moveTree(m.folder, join(at->second.path, e.name), e.wd);
                break;
            }
        }
    }

    // What the walk does with a folder that took the watch wd at path. Runs on the
    // walk's threads while the reader waits for it: it only reads.
    Visit visit(int wd, const std::string& path) const {
        // Nothing was known before this walk, and the reader enters what it lists
        // meanwhile: the walk's own claims tell the folders it met twice.
        if (enteringEarly_) return Visit::list;
        const auto it = folders_.find(wd);
        if (it == folders_.end()) return Visit::list;
        const Folder& f = it->second;
        if (f.path == path && incomplete_.count(wd)) return Visit::list;
        if (f.path != path) {
            // The same folder under another path: a bind mount inside the tree
            // while the first path still holds it, else it moved here. A rescan
            // lists it where it is now.
            if (holds(f.path, f.ino)) return Visit::skip;
            return rescanning_ ? Visit::list : Visit::moved;
        }
        // Watched and listed already; a rescan lists it again against the index.
        return rescanning_ ? Visit::list : Visit::skip;
    }

    // Enters a listed folder's entries in the index, while the walk goes on (so
    // folders_ stays as it is, but in the start's walk, which looks nothing up in
    // it). In a rescan of a folder known before, only names new to the index are
    // told.
    void enterEntries(ListedFolder& l, bool report) {
        const bool compare = rescanning_ && folders_.count(l.wd);
        // Each entry's slot lies anywhere in the index: it is asked for a few
        // entries ahead, so that the memory reads overlap instead of queueing.
        constexpr size_t ahead = 8;
        const std::vector<ListedEntry>& all = l.entries;
        for (size_t k = 0; k < all.size() && k < ahead; ++k) index_.prefetch(l.wd, l.name(all[k]));
        for (size_t k = 0; k < all.size(); ++k) {
            if (k + ahead < all.size()) index_.prefetch(l.wd, l.name(all[k + ahead]));
            const ListedEntry& e = all[k];
            const std::string_view name = l.name(e);
            bool tell = report || rescanning_;
            if (compare) {
                const auto known = index_.find(l.wd, name);
                tell = !known || known->ino != e.id;
                if (!tell) index_.mark(l.wd, name);
            }
            if (!compare || tell) {
                if (index_.put(l.wd, name, e.id, e.dir, rescanning_)) ++l.entered;
            }
            if (tell) found(l.wd, l.path, name, e.id, e.dir);
        }
        if (enteringEarly_) {
            enterFolder(l, report, true);
            l.placed = true;
        }
    }

    // Enters a folder the walk watched, once it is over; with last, nothing reads
    // the listing after this, and its path is taken rather than copied.
    void enterFolder(ListedFolder& l, bool report, bool last = false) {
        if (l.placed) return;
        const bool root = l.path == base_;
        if (l.moved) {
            // Its move's first half was read already: it is there at this point.
            if (away_.count(l.wd))
                moveTree(l.wd, l.path, l.parent);
            else if (folders_.count(l.wd))
                relisted_[l.wd] = Relisted{l.path, l.parent};
            return;
        }
        auto [it, added] = folders_.try_emplace(l.wd);
        Folder& f = it->second;
        if (added) {
            place(l.wd, f, last ? std::move(l.path) : l.path, l.parent);
            if (report) {
                const uint64_t after = l.queued == UINT32_MAX ? UINT64_MAX : read_ + l.queued;
                fresh_[l.wd] = Fresh{cameIn_, made_, after};
            }
        } else if (f.path != l.path && !l.gone) {
            place(l.wd, f, l.path, l.parent); // a rescan visits the folders below one by one
        }
        if (!l.gone)
            incomplete_.erase(l.wd);
        else if (added)
            incomplete_.insert(l.wd);
        if (!report) f.watched = std::min(f.watched, l.order); // the start: watched once
        if (root) rootWd_ = l.wd;
        f.gen = gen_;
        if (l.ino) f.ino = l.ino;
        f.count += l.entered;
    }

    // Events were lost. The tree is listed again against the index: every entry
    // no longer there is told as removed, every one new as moved in, so that
    // whatever was moved or removed meanwhile is judged as if nothing was lost.
    // Watches go on folders that came, and off folders that went.
    void rescan() {
        ++gen_;
        moved_.clear();
        away_.clear();
        retry_.clear();
        relisted_.clear();
        lone_.reset();
        rescanning_ = true;
        if (isFolder(base_)) addTree(base_, -1, true);
        rescanning_ = false;
        for (auto& [wd, f] : folders_) f.count = 0;
        index_.rebuild([this](int wd, std::string_view name, EntryIndex::Entry e, bool seen) {
            const auto it = folders_.find(wd);
            if (it == folders_.end() || it->second.gen != gen_) return false;
            if (seen) {
                ++it->second.count;
                return true;
            }
            std::string path = join(it->second.path, name);
            addEvent(path, e.ino, eventflag::itemRemoved | (e.dir ? eventflag::itemIsDir : 0));
            leftAt_[e.ino] = Clock::now(); // it may be among what the rescan found elsewhere
            rescanned_.insert(std::move(path));
            return false;
        });
        stale_ = 0;
        for (auto it = folders_.begin(); it != folders_.end();) {
            if (it->second.gen == gen_) {
                ++it;
                continue;
            }
            inotify_rm_watch(fd_, it->first);
            unplace(it->first, it->second);
            it = folders_.erase(it);
        }
        if (!folders_.count(rootWd_)) loseRoot();
    }

    // One event for the next batch, which goes out a latency after the first of it.
    void addEvent(std::string path, uint64_t id, uint32_t flags) {
        if (pending_.empty()) due_ = later(latency_);
        pending_.push_back({std::move(path), id, flags});
    }
    // An item's arrival whose move's first half, if any, was told on its own.
    void movedIn(std::string path, uint64_t id, bool dir) {
        addEvent(std::move(path), id,
                 eventflag::itemRenamed | eventflag::itemCreated |
                     (dir ? eventflag::itemIsDir : 0));
    }

    // An entry found by a listing. It is told as moved in when its inode left
    // another place in the tree about then, so that a move whose second half went
    // unseen (into a folder not watched yet) still pairs with its first half. Told
    // for nothing else: its path may be gone by the time the watcher looks (the new
    // folder moved on), and a path gone would look like a departure. It is kept by
    // folder and name, so it is told under its folder's path of the moment, and it
    // is dropped when the entry moves on or is deleted: the events of that tell
    // the rest.
    void found(int wd, const std::string& folder, std::string_view name, uint64_t id, bool dir) {
        if (!id) return;
        // Its move's first half was read already: it is told as moved in now,
        // under the path its folder has at this point of the events.
        if (leftAt_.erase(id)) {
            movedIn(join(folder, name), id, dir);
            if (dir) foundAway_.push_back({wd, std::string(name), id, dir});
            return;
        }
        // An entry made and moved on before the stream could look at it left its
        // first place with a stand-in; found under that name in a folder just
        // listed, it is taken for that item (and keeps its stand-in), so that its
        // move pairs and its next events are known as the same item's.
        if (!leftAt_.count(id) && !leftStandIns_.empty()) {
            const auto it = leftStandIns_.find(std::string(name));
            if (it != leftStandIns_.end() && Clock::now() - it->second.at < standInMemory) {
                const uint64_t standIn = it->second.id;
                leftStandIns_.erase(it);
                index_.put(wd, name, standIn, dir, rescanning_);
                arrivals_.push_back({pending_.size(), wd, std::string(name), standIn});
                movedIn(join(folder, name), standIn, dir);
                return;
            }
        }
        if (pending_.empty() && found_.empty()) due_ = later(latency_);
        // A folder listed again (it moved on during its first listing) finds the
        // same entries: the later find is the one that stands.
        const auto [at, first] = foundAt_.try_emplace(childKey(wd, name), found_.size());
        if (!first) {
            unfindById(found_[at->second].id, at->second);
            found_[at->second].id = 0;
            at->second = found_.size();
        }
        foundById_[id] = found_.size();
        found_.push_back({wd, std::string(name), id, dir});
    }
    // An entry found by a listing, not told yet, that a move puts another one over
    // (a save by a rename over it). When its inode left another place, it came
    // here: that is told first, so that its move is not taken for a departure.
    void replaced(int wd, std::string_view name, const std::string& path, uint64_t by) {
        if (found_.empty()) return;
        const auto it = foundAt_.find(childKey(wd, name));
        if (it == foundAt_.end()) return;
        Found& e = found_[it->second];
        if (e.id && e.id != by && leftAt_.erase(e.id)) movedIn(path, e.id, e.dir);
        unfindById(e.id, it->second);
        e.id = 0;
        foundAt_.erase(it);
    }

    // The identifier a listing found under this name, not told yet, when one entry
    // alone has it; 0 otherwise.
    uint64_t listedAs(std::string_view name) const {
        uint64_t id = 0;
        for (const Found& e : found_) {
            if (!e.id || e.name != name) continue;
            if (id) return 0;
            id = e.id;
        }
        return id;
    }
    // The same item can be found twice (listed in a folder, then moved on into a
    // folder listed later): its identifier leads to the later find only.
    void unfindById(uint64_t id, size_t at) {
        const auto it = foundById_.find(id);
        if (it != foundById_.end() && it->second == at) foundById_.erase(it);
    }
    void unfound(int wd, std::string_view name) {
        if (found_.empty()) return;
        const auto it = foundAt_.find(childKey(wd, name));
        if (it == foundAt_.end()) return;
        unfindById(found_[it->second].id, it->second);
        found_[it->second].id = 0;
        foundAt_.erase(it);
    }

    // An entry found by a listing whose move's first half is read now: it is told
    // as moved in right after it, under the path its folder has at this point.
    // When that is the watched folder moving, and no walk put its watch there (it
    // moved on, or went, before the walk could watch it), the watch follows it
    // there too: the events read from it from now on happened there.
    void arrivedFound(uint64_t id, int moving) {
        const auto it = foundById_.find(id);
        if (it == foundById_.end()) return;
        Found& e = found_[it->second];
        foundById_.erase(it);
        if (e.id != id) return;
        foundAt_.erase(childKey(e.wd, e.name));
        e.id = 0;
        const auto folder = folders_.find(e.wd);
        if (folder == folders_.end()) return;
        leftAt_.erase(id);
        const int parent = e.wd;
        const bool dir = e.dir;
        std::string path = join(folder->second.path, e.name);
        movedIn(path, id, dir);
        if (dir && moving >= 0 && away_.count(moving) && folders_.count(moving))
            moveTree(moving, path, parent);
    }

    void handle(const inotify_event& ev) {
        if (ev.mask & IN_Q_OVERFLOW) {
            rescan();
            addEvent(root_, 0, mustScanSubDirs);
            return;
        }
        if (std::find(waits_.begin(), waits_.end(), ev.wd) != waits_.end()) {
            if (ev.mask & IN_IGNORED) waits_.erase(std::find(waits_.begin(), waits_.end(), ev.wd));
            attach();
            return;
        }
        auto it = folders_.find(ev.wd);
        if (it == folders_.end()) return;
        if (ev.mask & IN_IGNORED) {
            if (ev.wd == rootWd_)
                loseRoot();
            else
                forget(ev.wd);
            return;
        }
        const std::string dir = it->second.path;
        const uint32_t dirFlag = (ev.mask & IN_ISDIR) ? eventflag::itemIsDir : 0;
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Only the root's own fate is news: any other folder's removal or move
            // was already told, and followed, by its parent's events.
            if (ev.wd != rootWd_) return;
            const bool deleted = ev.mask & IN_DELETE_SELF;
            addEvent(root_, 0,
                     (deleted ? eventflag::itemRemoved : eventflag::itemRenamed) |
                         eventflag::itemIsDir);
            loseRoot();
            return;
        }
        if (ev.len == 0) return;
        const std::string_view name(ev.name);
        std::string path = join(dir, name);
        if (ev.mask & IN_CREATE) {
            struct stat st {};
            const uint64_t id =
                lstat(path.c_str(), &st) == 0 ? identity(AT_FDCWD, path.c_str(), st.st_ino) : 0;
            if (!id) {
                // Gone again already, or moved on: its events to come share a
                // stand-in identifier, and a folder is looked for again.
                if (index_.put(ev.wd, name, standIn(), dirFlag != 0)) ++it->second.count;
                if (dirFlag) retryLater(ev.wd, name);
                return;
            }
            const bool isDir = S_ISDIR(st.st_mode);
            if (index_.put(ev.wd, name, id, isDir)) ++it->second.count;
            if (!isDir) return;
            made_ = true;
            const bool watched = addTree(path, ev.wd, true);
            made_ = false;
            if (!watched) retryLater(ev.wd, name);
        } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
            dropRetry(ev.wd, name);
            // A watched folder moving away: where it goes is told by the second
            // half, or by the listing of a folder made a moment before; else it left.
            const int moving = (ev.mask & IN_MOVED_FROM) && dirFlag ? child(ev.wd, name) : -1;
            if (moving >= 0) away_[moving] = Away{ev.wd, std::string(name), path};
            const auto known = index_.take(ev.wd, name);
            unfound(ev.wd, name);
            if (known) {
                --it->second.count;
            } else if (rescanned_.erase(path)) {
                return; // already told by the rescan that followed lost events
            }
            uint64_t id = known ? known->ino : 0;
            bool guessed = false;
            const auto fresh = known ? fresh_.end() : fresh_.find(ev.wd);
            if (fresh != fresh_.end()) {
                // Moved on from a folder just watched before its listing saw it: it
                // was there when the watch went on, unseen. It may be an item whose
                // move here went unseen: its first half was read (it left a watched
                // folder) and its second half was not, as it went into this folder
                // while the folder was outside the tree or not watched yet, perhaps
                // by way of other folders not watched. Such a first half is in moved_
                // still, its arrival not known, and it was queued before this
                // folder's watch went on: any way here after that would have been
                // told by this folder's events, and this name would be in the index.
                // And it is of this entry's kind: a folder never becomes a document.
                // A first half that fails either test is not this item. Of the rest,
                // one of this name is taken for it. Any other may have come here
                // under another name, and this one is dropped as it is not known
                // which: told, that item would be told twice, from where its first
                // half left and from here. With none, it came with the folder, or
                // was made in it before its watch, and the stream never looked at it:
                // it takes a stand-in, as an entry gone before it could be looked at,
                // so a listing that finds it where it went pairs by name. That holds
                // in a folder that came in by a move (from outside, or from a folder
                // not watched), and in one walked as its own creation was handled:
                // every first half that could have brought an item there is open
                // still (see Fresh). There, one whose item a listing found since
                // counts too: that listing may have found it where it went from here
                // (folders made one after another, an item moved on through them).
                // A folder walked later, once found where it went, may have taken
                // such an item before the queue was drained, which closed that first
                // half: the departure is dropped, as the item may have been told
                // from where it left already. Deleted rather than moved on, it is
                // told as the item of the first half of its name, so that one item
                // is told once; without one, by its path alone, as below.
                auto came = moved_.end();
                bool other = false, arrived = false;
                for (auto m = moved_.begin(); m != moved_.end() && came == moved_.end(); ++m) {
                    const Moved& x = m->second;
                    if (x.dir != (dirFlag != 0) || x.at >= fresh->second.after) continue;
                    if (x.id && !leftAt_.count(x.id)) { // a listing found where it arrived
                        arrived = true;
                        continue;
                    }
                    if (x.name == name)
                        came = m;
                    else
                        other = true;
                }
                if (came != moved_.end()) {
                    id = came->second.id;
                    guessed = id && !isStandIn(id);
                    moved_.erase(came);
                    if (ev.mask & IN_DELETE) {
                        // Gone: no listing is to find it, nor pair with its stand-in.
                        leftAt_.erase(id);
                        const auto left = leftStandIns_.find(std::string(name));
                        if (left != leftStandIns_.end() && left->second.id == id)
                            leftStandIns_.erase(left);
                    }
                } else if (ev.mask & IN_MOVED_FROM) {
                    if (other || !(fresh->second.cameIn || (fresh->second.made && !arrived)))
                        return;
                    id = standIn();
                }
            }
            if (ev.mask & IN_DELETE) {
                addEvent(std::move(path), id, eventflag::itemRemoved | dirFlag);
            } else {
                // An entry made and moved on before the stream could look at it has
                // a stand-in. When a listing found it where it went already (the
                // only entry of that name found and not told yet), the move takes its
                // identifier, so the listing tells it as moved in.
                if (isStandIn(id)) {
                    if (const uint64_t listed = listedAs(name)) {
                        // Its events not handed over yet take it too.
                        retagUnsent(id, listed);
                        id = listed;
                    } else
                        leftStandIns_[std::string(name)] = {id, Clock::now()};
                }
                moved_[ev.cookie] =
                    Moved{id,      pending_.size(), moving, ev.wd, std::string(name),
                          guessed, dirFlag != 0,    at_};
                if (id) leftAt_[id] = Clock::now();
                addEvent(std::move(path), id, eventflag::itemRenamed | dirFlag);
                // A listing found it where it went already: that is where it is,
                // unless the next event is its second half (it moved again before
                // the listing, and this move is not the one that took it there).
                if ((moving >= 0 && relisted_.count(moving)) || (id && foundById_.count(id)))
                    lone_ = Lone{ev.cookie, moving, id};
            }
        } else if (ev.mask & IN_MOVED_TO) {
            dropRetry(ev.wd, name);
            uint64_t id = 0;
            int folder = -1;
            const auto from = moved_.find(ev.cookie);
            const bool paired = from != moved_.end();
            if (from != moved_.end()) {
                id = from->second.id;
                folder = from->second.folder;
                // Paired: its first half's name, if it had a stand-in, is no longer
                // one a listing could take for it.
                if (isStandIn(id) && !leftStandIns_.empty())
                    std::erase_if(leftStandIns_, [id](const auto& l) { return l.second.id == id; });
            }
            struct stat st {};
            if (id == 0 && lstat(path.c_str(), &st) == 0)
                id = identity(AT_FDCWD, path.c_str(), st.st_ino);
            // A first half that took its identifier by name: looked at here, it
            // keeps it unless it is plainly another item, and its first half follows.
            if (paired && from->second.guessed && lstat(path.c_str(), &st) == 0) {
                const uint64_t own = identity(AT_FDCWD, path.c_str(), st.st_ino);
                if (own && own != id) {
                    if (from->second.event < pending_.size())
                        pending_[from->second.event].fileID = own;
                    id = own;
                }
            }
            // Made and moved on before the stream could look at it, its first half
            // has a stand-in. It is looked at here, while it may still be where it
            // arrived: with its own identifier, a move on into a folder not watched
            // yet pairs with that folder's listing. Its events not handed over yet
            // take it too; once a stand-in went out, the watcher knows the item by
            // it, and it stays.
            if (isStandIn(id) && !sentStandIns_.count(id) && lstat(path.c_str(), &st) == 0) {
                if (const uint64_t own = identity(AT_FDCWD, path.c_str(), st.st_ino)) {
                    retagUnsent(id, own);
                    leftAt_.erase(id);
                    id = own;
                }
            }
            // Gone again already, or come by a move whose first half went unseen:
            // one that left a place with a stand-in a moment ago under this name is
            // taken for it (it went through a folder not watched yet), as a listing
            // would. Looked at here, its events not handed over yet take its own
            // identifier; else it keeps the stand-in the watcher knows it by.
            if ((id == 0 || !paired) && !leftStandIns_.empty()) {
                const auto left = leftStandIns_.find(std::string(name));
                if (left != leftStandIns_.end() && Clock::now() - left->second.at < standInMemory) {
                    const uint64_t standIn = left->second.id;
                    leftStandIns_.erase(left);
                    leftAt_.erase(standIn);
                    if (id == 0 || !retagUnsent(standIn, id)) id = standIn;
                }
            }
            if (id == 0) id = standIn();
            if (lone_ && lone_->cookie == ev.cookie) lone_.reset();
            // The first half, of a name the index did not hold, shares it too.
            if (from != moved_.end()) {
                if (from->second.id == 0 && from->second.event < pending_.size())
                    pending_[from->second.event].fileID = id;
                moved_.erase(from);
                leftAt_.erase(id); // it is here: no listing need tell it
            }
            replaced(ev.wd, name, path, id);
            if (index_.put(ev.wd, name, id, dirFlag != 0)) ++it->second.count;
            arrivals_.push_back({pending_.size(), ev.wd, std::string(name), id});
            addEvent(path, id,
                     eventflag::itemRenamed | dirFlag | (paired ? 0 : eventflag::itemCreated));
            if (!dirFlag) return;
            // A watched folder moved within the tree keeps its watch, and it and
            // everything below it take the new path, whatever has happened to the
            // tree since. One from outside is watched and listed, or looked for
            // again where it went if it moved on already.
            if (folder >= 0 && folders_.count(folder)) {
                moveTree(folder, path, ev.wd);
            } else {
                cameIn_ = !paired;
                const bool watched = addTree(path, ev.wd, true);
                cameIn_ = false;
                if (!watched) retryLater(ev.wd, name);
            }
        }
    }

    // A first half whose second half did not come next: a listing that found the
    // item, or the folder, elsewhere told where it went.
    void settleLone() {
        if (!lone_) return;
        const Lone l = *lone_;
        lone_.reset();
        if (l.folder >= 0) takeRelisted(l.folder);
        if (l.id && !foundById_.empty()) arrivedFound(l.id, l.folder);
    }

    // The inode of the folder a watch is on; 0 for a watch not known.
    uint64_t folderIno(int wd) const {
        const auto f = folders_.find(wd);
        return f == folders_.end() ? 0 : f->second.ino;
    }

    // An identifier for an entry gone before it could be looked at, so that its
    // names are still known as one item's. Top bit set and a small count below it:
    // an inode number never looks so, a handle's hash as rarely as two hashes meet.
    uint64_t standIn() { return (uint64_t(1) << 63) | ++standIns_; }
    bool isStandIn(uint64_t id) const {
        return (id >> 63) && (id & ~(uint64_t(1) << 63)) <= standIns_;
    }
    // A stand-in's events not handed over yet take the item's own identifier; false
    // once one went out: the watcher knows the item by the stand-in then.
    bool retagUnsent(uint64_t standIn, uint64_t id) {
        if (sentStandIns_.count(standIn)) return false;
        for (FileEvent& e : pending_)
            if (e.fileID == standIn) e.fileID = id;
        return true;
    }

    void retryLater(int parent, std::string_view name) {
        retry_.push_back({parent, std::string(name), Clock::now()});
    }
    void dropRetry(int parent, std::string_view name) {
        if (retry_.empty()) return;
        retry_.erase(
            std::remove_if(retry_.begin(), retry_.end(),
                           [&](const Retry& r) { return r.parent == parent && r.name == name; }),
            retry_.end());
    }

    // Folders that could not be watched where an event put them are tried again
    // under their parent's path as it is now, which the events since have kept up
    // to date. One still missing waits for the event that tells where it went,
    // for a while.
    void retryAdds() {
        const auto now = Clock::now();
        std::vector<Retry> again;
        for (Retry& r : retry_) {
            const auto parent = folders_.find(r.parent);
            if (parent == folders_.end()) continue;
            const std::string path = join(parent->second.path, r.name);
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) {
                if (errno == ENOENT && now - r.since < leftMemory) again.push_back(std::move(r));
                continue;
            }
            if (!S_ISDIR(st.st_mode)) continue;
            // Its event went out with a stand-in under a path that was gone already:
            // told again where it is, as moved in (its folder may move on before the
            // watcher looks, and it is followed from there), so the watcher sees
            // that it stayed. Its events not handed
            // over yet take its own identifier now, so that they and the ones to
            // come are known as one item's even if it goes before the batch does.
            const uint64_t id = identity(AT_FDCWD, path.c_str(), st.st_ino);
            if (!id) { // moved on again since the lstat
                if (now - r.since < leftMemory) again.push_back(std::move(r));
                continue;
            }
            if (const auto known = index_.find(r.parent, r.name); known && isStandIn(known->ino)) {
                const uint64_t told = retagUnsent(known->ino, id) ? id : known->ino;
                arrivals_.push_back({pending_.size(), r.parent, r.name, id});
                movedIn(path, told, true);
            }
            if (index_.put(r.parent, r.name, id, true)) ++parent->second.count;
            // One that cannot be watched (not readable) is tried for a while only.
            if (!addTree(path, r.parent, true) && now - r.since < leftMemory)
                again.push_back(std::move(r));
        }
        retry_ = std::move(again);
    }

    // Once every event so far is handled: folders that moved away and that no
    // second half and no listing has put elsewhere left the tree (or went where
    // nothing is watched), and their watches go. The second half of a move can
    // come in the next read, and the listing of a folder made before the move
    // comes with that folder's event, so this waits for the queue to be drained,
    // unless the list grows long.
    void dropMovedOut(bool drained) {
        if (drained) {
            settleLone();
            while (!relisted_.empty()) takeRelisted(relisted_.begin()->first);
        }
        if (!retry_.empty()) retryAdds();
        if (!drained && away_.size() < 4096) return;
        if (quietListing_) {
            pairWithListing();
            quietListing_ = !drained;
        }
        moved_.clear();
        const auto away = std::move(away_);
        away_.clear();
        for (const auto& [wd, where] : away) {
            const auto it = folders_.find(wd);
            if (it == folders_.end()) continue;
            const Folder& f = it->second;
            if (f.parent == where.parent && platform::lastComponent(f.path) == where.name &&
                !holds(f.path, f.ino))
                dropTree(wd, where.path);
        }
    }

    // The first halves of moves still without their second, after a walk that told
    // nothing of what it listed (the start): a move into a folder whose watch was
    // not on yet has no second half, but that folder's listing entered the item
    // under the same identifier. Found so, the item did not leave: it is told as
    // moved in there, as a listing that tells what it found would (see found()).
    // One found nowhere left the tree, and its first half stands.
    // The folder it went to had no watch when it moved. The item was listed in the
    // folder it left, which took its order before that listing, so before the move:
    // the folder it went to took a later one. An entry of that identifier in a
    // folder whose order is no later is another name of the same inode (a hard
    // link), and it does not tell where the item went.
    void pairWithListing() {
        struct Lone {
            uint32_t cookie;
            uint32_t after; // when the watch of the folder it left went on
        };
        std::unordered_map<uint64_t, Lone> lone; // identifier -> its first half
        for (const auto& [cookie, m] : moved_) {
            if (!m.id || isStandIn(m.id)) continue;
            const auto from = folders_.find(m.from);
            lone.emplace(m.id, Lone{cookie, from == folders_.end() ? 0 : from->second.watched});
        }
        if (lone.empty()) return;
        index_.each([&](int wd, std::string_view name, EntryIndex::Entry e) {
            const auto it = lone.find(e.ino);
            const auto folder = folders_.find(wd);
            if (it == lone.end() || folder == folders_.end()) return;
            if (folder->second.watched <= it->second.after) return;
            leftAt_[e.ino] = Clock::now(); // however long ago the first half was read
            found(wd, folder->second.path, name, e.ino, e.dir);
            moved_.erase(it->second.cookie);
        });
        foundAway_.clear(); // their first halves are settled here
    }

    // early: a batch handed over to catch up, before the latency is over and
    // perhaps before the queue is drained.
    void deliver(bool early) {
        settleLone();
        // Entries found by listings go with the batch when their inode left a place
        // a short while ago; the others wait for one more batch (an early batch does
        // not count). The while is time, not a count of batches: on a slow or busy
        // machine the listing of a folder made a moment before can come several
        // batches after the move into it, and the watcher must still hear where the
        // item went.
        const auto now = Clock::now();
        for (auto it = leftAt_.begin(); it != leftAt_.end();)
            it = now - it->second > leftMemory ? leftAt_.erase(it) : std::next(it);
        for (auto it = leftStandIns_.begin(); it != leftStandIns_.end();)
            it = now - it->second.at > standInMemory ? leftStandIns_.erase(it) : std::next(it);
        std::vector<Found> held;
        foundAt_.clear();
        foundById_.clear();
        for (Found& e : found_) {
            // A folder dropped meanwhile tells what it held under the path it had.
            const auto folder = folders_.find(e.wd);
            const auto gone = folder == folders_.end() ? dropped_.find(e.wd) : dropped_.end();
            const std::string* dir = folder != folders_.end() ? &folder->second.path
                                     : gone != dropped_.end() ? &gone->second
                                                              : nullptr;
            if (!e.id || !dir) continue;
            if (leftAt_.erase(e.id)) {
                pending_.push_back({join(*dir, e.name), e.id,
                                    eventflag::itemRenamed | eventflag::itemCreated |
                                        (e.dir ? eventflag::itemIsDir : 0)});
            } else if (folder != folders_.end() && (early || !carried_.count(e.id))) {
                foundAt_[childKey(e.wd, e.name)] = held.size();
                foundById_[e.id] = held.size();
                held.push_back(std::move(e));
            }
        }
        if (!early) {
            carried_.clear();
            for (const Found& e : held) carried_.insert(e.id);
        }
        found_ = std::move(held);
        if (!found_.empty()) due_ = later(latency_);
        // Every event keeps the path it had when it was read, so the watcher sees
        // one history of the tree, in the order it happened. An item that arrived
        // by a move with a stand-in (gone from where the event put it by the time
        // that was handled) is looked for where its folder is now: found, it has
        // its own identifier. One that went out in an earlier batch keeps it: the
        // watcher knows the item by it.
        std::unordered_map<uint64_t, uint64_t> resolved; // stand-in -> identifier
        for (const Arrival& a : arrivals_) {
            if (a.event >= pending_.size()) continue;
            const uint64_t told = pending_[a.event].fileID;
            if (!isStandIn(told) || sentStandIns_.count(told)) continue;
            const auto folder = folders_.find(a.wd);
            if (folder == folders_.end()) continue;
            // Not when it has left that folder since: its next event tells from where.
            const auto known = index_.find(a.wd, a.name);
            if (!known || known->ino != a.id) continue;
            const std::string now = join(folder->second.path, a.name);
            struct stat st {};
            if (lstat(now.c_str(), &st) != 0) continue;
            const uint64_t id = identity(AT_FDCWD, now.c_str(), st.st_ino);
            if (!id) continue; // moved on again since the lstat
            resolved[told] = id;
            if (known->ino == told) index_.put(a.wd, a.name, id, known->dir);
        }
        // Every event of the item, the first half of its move too, has it.
        if (!resolved.empty()) {
            for (FileEvent& e : pending_)
                if (const auto it = resolved.find(e.fileID); it != resolved.end())
                    e.fileID = it->second;
        }
        arrivals_.clear();
        dropped_.clear();
        // A first half whose second half is still to come went out with this batch.
        for (auto& [cookie, m] : moved_) m.event = size_t(-1);
        if (pending_.empty()) return;
        if (sentStandIns_.size() > 4096) sentStandIns_.clear();
        for (const FileEvent& e : pending_)
            if (isStandIn(e.fileID)) sentStandIns_.insert(e.fileID);
        queue_.async([batch = batch_, events = std::move(pending_)]() mutable {
            (*batch)(std::move(events));
        });
        pending_.clear();
    }

    // Catch-up requests asked since the last look are answered once what the
    // kernel has queued now is read: later than the asking, so nothing from before
    // it is missed.
    void takeAsks() {
        const size_t asks = asks_.load(std::memory_order_acquire);
        if (asks == takenAsks_) return;
        takenAsks_ = asks;
        {
            std::lock_guard lock(askMutex_);
            for (auto& f : asked_) answering_.push_back(std::move(f));
            asked_.clear();
        }
        int queued = 0;
        owed_ = ioctl(fd_, FIONREAD, &queued) == 0 && queued > 0 ? size_t(queued) : 0;
    }

    // Everything read goes out now, then the answers to the catch-up requests.
    void answer() {
        if (quietListing_) pairWithListing();
        deliver(true);
        for (auto& f : answering_) queue_.async(std::move(f));
        answering_.clear();
    }

    // Reads and handles events until the queue is drained, or, asked to catch up,
    // until what was queued when asked is read.
    void readEvents(char* buf, size_t size) {
        bool extra = false;
        bool openMove = false; // the last event read is the first half of a move
        for (;;) {
            takeAsks();
            const ssize_t len = read(fd_, buf, size);
            // The kernel queues the two halves of a rename one after the other: a
            // read can fall between them. Ending on a first half, the second is
            // waited for, so the queue is not taken as drained before it: its first
            // half would be forgotten, and a folder moved taken as gone. The renaming
            // thread can be preempted between the two on a busy machine, so the wait
            // is long enough for it to run again; any event ends it, so a busy stream
            // never waits, and a move out of the tree, which has no second half, only
            // puts off what is done once the queue is drained.
            if (len <= 0 && openMove) {
                openMove = false;
                pollfd p{fd_, POLLIN, 0};
                if (poll(&p, 1, secondHalfWait) > 0) continue;
            }
            if (len <= 0) {
                // Drained: every event from before the last listings is in.
                dropMovedOut(true);
                rescanned_.clear();
                fresh_.clear();
                owed_ = 0;
                return;
            }
            openMove = false;
            read_ += uint64_t(len);
            for (ssize_t off = 0; off < len;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                at_ = read_ - uint64_t(len) + uint64_t(off);
                if (lone_ && !((ev->mask & IN_MOVED_TO) && ev->cookie == lone_->cookie))
                    settleLone();
                // Its folder is looked up first: handling may drop the watch.
                const uint64_t folder = handled_ ? folderIno(ev->wd) : 0;
                handle(*ev);
                if (handled_)
                    handled_(folder, ev->len ? std::string_view(ev->name) : std::string_view(),
                             ev->mask);
                openMove = ev->mask & IN_MOVED_FROM;
                off += ssize_t(sizeof(inotify_event) + ev->len);
            }
            dropMovedOut(false);
            owed_ -= std::min(owed_, size_t(len));
            // The second half of a move comes right after its first: one read more
            // keeps the two in one batch.
            if (!answering_.empty() && owed_ == 0) {
                if (!openMove || extra) return;
                extra = true;
            }
        }
    }

    void run() {
        // Room for thousands of events a read, so a burst drains quickly.
        std::vector<char> space(256 * 1024);
        char* buf = space.data(); // operator new aligns it for inotify_event
        pollfd fds[3] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}, {ask_, POLLIN, 0}};
        for (;;) {
            int timeout = -1;
            const bool waiting = !pending_.empty() || !found_.empty();
            if (waiting) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now());
                timeout = left.count() < 0 ? 0 : int(left.count());
            }
            const int n = poll(fds, 3, timeout);
            if (n < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (n > 0 && (fds[2].revents & POLLIN)) {
                uint64_t asked = 0;
                ssize_t r = read(ask_, &asked, sizeof asked);
                (void)r;
            }
            takeAsks();
            if (n > 0 && (fds[0].revents & POLLIN)) readEvents(buf, space.size());
            if (!answering_.empty() && owed_ == 0)
                answer();
            else if ((!pending_.empty() || !found_.empty()) && Clock::now() >= due_)
                deliver(false);
        }
    }

    const std::string root_; // as given: the root's own events carry it
    std::string base_;       // without trailing slashes: the prefix of every path
    const double latency_;
    SerialQueue& queue_;
    std::shared_ptr<Batch> batch_;     // shared with queued deliveries
    std::shared_ptr<Limited> limited_; // the same
    const ListingSteps steps_;
    const HandledEvents handled_;
    int fd_ = -1;
    int stop_ = -1;
    int ask_ = -1; // wakes the reader for a catch-up request
    int rootWd_ = -1;
    std::mutex askMutex_;
    std::vector<std::function<void()>> asked_;     // catch-up requests not taken yet
    std::atomic<size_t> asks_{0};                  // requests asked, ever
    size_t takenAsks_ = 0;                         // the reader's: requests taken
    std::vector<std::function<void()>> answering_; // taken, not answered yet
    size_t owed_ = 0;                         // bytes queued when the last was taken, not read yet
    std::vector<int> waits_;                  // watches above a root that is not a folder yet
    bool told_ = false;                       // the limit of watches was told
    std::unordered_map<int, Folder> folders_; // watch -> folder
    EntryIndex index_;
    size_t stale_ = 0; // entries in index_ of folders no longer watched
    uint32_t gen_ = 0;
    bool rescanning_ = false;
    // The start's walk runs over a tree nothing of which is known yet: each folder
    // it lists is entered as it comes, rather than all of them once it is over.
    bool enteringEarly_ = false;
    // A walk told nothing of what it listed (the start), and the queue has not been
    // drained since: some first halves of moves may pair with its listings.
    bool quietListing_ = false;
    std::unordered_set<std::string> rescanned_; // told removed by the last rescan
    // Folders listed since the queue was last drained. With cameIn, one that came by
    // a move whose first half was not read (from outside the tree, or a folder not
    // watched): what it held came with it. With made, one walked as its own creation
    // was handled: an item that reached it before its watch went on came from a
    // watched folder through folders listed only after it left them, so the first
    // half that took it from there is still open (unless a folder on its way could
    // not be watched and waited for a retry past the drain: not known here).
    struct Fresh {
        bool cameIn;
        bool made;
        // Every event from this place on in what is read (see read_) was queued after
        // its watch went on; UINT64_MAX when that is not known.
        uint64_t after;
    };
    std::unordered_map<int, Fresh> fresh_;
    // Bytes of events read from the inotify descriptor so far: the kernel queues
    // them in order, so an event's place in them orders it against a folder's watch.
    uint64_t read_ = 0;
    uint64_t at_ = 0;                           // the place of the event being handled
    bool cameIn_ = false;                       // the walk running is of such a folder
    bool made_ = false;                         // the walk running is of a folder just made
    std::unordered_map<uint32_t, Moved> moved_; // cookie -> first half of a move
    std::unordered_map<int, Away> away_;        // folders moved away, since the queue was drained
    std::vector<Retry> retry_;
    // Watched folders a listing found under a new path before the event of their
    // move was read: they keep their path until it is, so that every event read
    // until then has the path it had when it happened.
    struct Relisted {
        std::string path;
        int parent;
    };
    std::unordered_map<int, Relisted> relisted_;
    // The first half just read, when a listing found where it went; see settleLone.
    struct Lone {
        uint32_t cookie;
        int folder; // the watched folder that moved, or -1
        uint64_t id;
    };
    std::optional<Lone> lone_;
    // Watched folders a walk found moved on before it listed them, or before it
    // watched a folder in them: listed again once a move tells where they are.
    std::unordered_set<int> incomplete_;
    // Second halves of moves in pending_, with their folder and name.
    struct Arrival {
        size_t event;
        int wd;
        std::string name;
        uint64_t id; // what the index holds for it while it is there
    };
    std::vector<Arrival> arrivals_;
    std::unordered_map<int, std::string> dropped_; // folders dropped meanwhile: their last path
    uint64_t standIns_ = 0;
    std::unordered_set<uint64_t> sentStandIns_; // stand-ins delivered already
    // "parent watch/name" -> the watch of that folder
    std::unordered_map<std::string, int> children_;
    std::vector<FileEvent> pending_;
    struct Found {
        int wd;
        std::string name;
        uint64_t id; // 0 once the entry moved on or was deleted
        bool dir;
    };
    std::vector<Found> found_;     // entries found by listings, not told yet
    std::vector<Found> foundAway_; // folders found and told as moved in; see followFound
    std::unordered_map<std::string, size_t> foundAt_; // "watch/name" -> its place in found_
    std::unordered_map<uint64_t, size_t> foundById_;  // identifier -> its place in found_
    std::unordered_set<uint64_t> carried_;            // those of them already held back once
    // Inodes moved from a place whose arrival is not told yet, with when; kept for
    // leftMemory.
    std::unordered_map<uint64_t, Clock::time_point> leftAt_;
    // Names moved from a place with a stand-in, with it and when; kept for
    // standInMemory, which is short: they pair by name alone.
    struct LeftStandIn {
        uint64_t id;
        Clock::time_point at;
    };
    std::unordered_map<std::string, LeftStandIn> leftStandIns_;
    static constexpr std::chrono::seconds standInMemory{5};
    static constexpr int secondHalfWait = 50; // ms
    // Well beyond the latency and the watcher's settling time, so a late listing
    // still pairs with the move that brought the item.
    static constexpr std::chrono::seconds leftMemory{30};
    Clock::time_point due_{};
    std::thread reader_;
};

} // namespace

std::unique_ptr<EventStream> HostSystem::watch(const std::string& root, double latency,
                                               SerialQueue& queue,
                                               std::function<void(std::vector<FileEvent>)> batch,
                                               std::function<void(std::string)> limited) {
    auto stream = std::make_unique<InotifyStream>(root, latency, queue, std::move(batch),
                                                  std::move(limited), listingSteps, handledEvents);
    if (!stream->start()) return nullptr;
    return stream;
}

std::unique_ptr<SerialQueue> HostSystem::makeQueue(const std::string& label) {
    return std::make_unique<HostQueue>(label);
}

} // namespace platform
