// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/watch_listing.h"

#include "platform/dir.h"
#include "platform/folder_fd.h"
#include "platform/watch_claims.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

uint64_t identity(int dfd, const char* name, uint64_t ino) {
    alignas(file_handle) unsigned char space[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* h = reinterpret_cast<file_handle*>(space);
    h->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    // No handles on this file system: the inode number alone. Any other failure
    // means the entry went (or moved on) between the listing or event and this
    // call, and its inode number must not stand for it: the handle-based identifier
    // the same item has elsewhere would not match it.
    if (name_to_handle_at(dfd, name, h, &mount, 0) != 0)
        return errno == EOPNOTSUPP || errno == ENOSYS ? ino : 0;
    // FNV-1a over the handle's type and bytes.
    uint64_t id = 14695981039346656037ull;
    auto mix = [&id](unsigned char c) {
        id ^= c;
        id *= 1099511628211ull;
    };
    for (int i = 0; i < 4; ++i)
        mix(static_cast<unsigned char>(uint32_t(h->handle_type) >> (8 * i)));
    const unsigned char* bytes = space + sizeof(file_handle);
    for (unsigned i = 0; i < h->handle_bytes && i < MAX_HANDLE_SZ; ++i) mix(bytes[i]);
    return id ? id : 1;
}

namespace {

// Helper threads a walk starts with at most: beyond this many, more gain little
// on folders that hold few entries, the watches of one inotify descriptor being
// taken one at a time by the kernel.
constexpr unsigned watchThreads = 8;
// Folders that hold this many entries each on average spend most of their time
// on the entries' handles, which any number of threads take at once: the walk
// then uses every usable processor. Judged once this many folders are listed.
constexpr size_t manyEntries = 8;
constexpr size_t judgedAfter = 64;
constexpr size_t bufferSize = 64 * 1024;

// A listed folder's descriptor, shared by the folders found in it until each has
// opened itself relative to it; the last one closes it.
struct Parent {
    int fd;
    std::atomic<int> users;
};

struct Task {
    std::string path;
    Parent* parent; // null: opened by its path
    int parentWd;
    bool top = false;
};

class Walk {
public:
    Walk(int inotifyFd, uint32_t topMask, uint32_t mask, bool followTop,
         const std::function<Visit(int, const std::string&)>& visit,
         const std::function<void(ListedFolder&)>& enter, const ListingSteps* steps,
         bool measureQueue)
        : inotify_(inotifyFd), topMask_(topMask), mask_(mask), followTop_(followTop), visit_(visit),
          enter_(enter), steps_(steps), measureQueue_(measureQueue),
          helpers_(!steps && usableProcessors() > 1 ? std::min(usableProcessors(), watchThreads)
                                                    : 0),
          wider_(!steps && usableProcessors() > watchThreads + 1
                     ? usableProcessors() - 1 - watchThreads
                     : 0) {}

    // The calling thread enters what the others listed as it comes, and lists
    // folders itself whenever there is nothing to enter.
    TreeListing run(const std::string& top, int parent) {
        todo_.push_back({top, nullptr, parent, true});
        Lister own;
        std::vector<ListedFolder> listed;
        std::unique_lock lock(mutex_);
        for (;;) {
            if (!done_.empty()) {
                listed.swap(done_);
                lock.unlock();
                for (ListedFolder& f : listed) {
                    if (!f.moved) enter_(f);
                    if (f.placed) continue; // entered whole: nothing of it is needed again
                    f.names = {};
                    f.entries = {};
                    result_.folders.push_back(std::move(f));
                }
                listed.clear();
                lock.lock();
            } else if (!todo_.empty()) {
                listOne(lock, own);
            } else if (busy_ > 0) {
                entering_ = true;
                ready_.wait(lock);
                entering_ = false;
            } else {
                break;
            }
        }
        lock.unlock();
        for (std::thread& t : threads_) t.join();
        result_.full = full_.load();
        result_.watchedTop = watchedTop_.load();
        return std::move(result_);
    }

private:
    // A thread's own listing buffer and what its last listing found: the folders in
    // it, and its entries and their names until they are handed on, copied at
    // their size (grown a step at a time in the listing, each folder's would
    // leave its smaller copies behind on this thread's heap).
    struct Lister {
        DirReader reader{bufferSize};
        std::vector<Task> found;
        std::vector<ListedEntry> entries;
        std::string names;
    };

    // Takes the next folder and lists it; called with mutex_ held, which it lets go
    // of meanwhile.
    void listOne(std::unique_lock<std::mutex>& lock, Lister& own) {
        Task t = std::move(todo_.back());
        todo_.pop_back();
        ++busy_;
        lock.unlock();
        std::optional<ListedFolder> f;
        if (full_.load(std::memory_order_relaxed))
            release(t.parent); // at the limit of watches: the rest goes unwatched
        else
            f = take(t, own);
        lock.lock();
        const size_t more = own.found.size();
        for (Task& n : own.found) todo_.push_back(std::move(n));
        own.found.clear();
        if (f) {
            ++listed_;
            entries_ += f->entries.size();
            done_.push_back(std::move(*f));
        }
        if (todo_.size() > 1) addHelpers();
        --busy_;
        if (more > 1 || (busy_ == 0 && todo_.empty()))
            wake_.notify_all();
        else if (more == 1)
            wake_.notify_one();
        if (entering_ && (f || (busy_ == 0 && todo_.empty()))) ready_.notify_one();
    }

    // A helper takes folders until none is left and no thread is listing one,
    // which could find more.
    void help() {
        Lister own;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (todo_.empty() && busy_ > 0) wake_.wait(lock);
            if (todo_.empty()) break;
            listOne(lock, own);
        }
    }

    // More threads while there are folders waiting for one; called with mutex_ held.
    void addHelpers() {
        if (wider_ > 0 && listed_ >= judgedAfter && entries_ >= manyEntries * listed_) {
            helpers_ += wider_;
            wider_ = 0;
        }
        while (helpers_ > 0 && todo_.size() > threads_.size() + 1) {
            --helpers_;
            try {
                threads_.emplace_back([this] { help(); });
            } catch (const std::system_error&) {
                helpers_ = 0; // no more threads to be had: the ones there do the rest
            }
        }
    }

    std::optional<ListedFolder> take(Task& t, Lister& own) {
        const bool top = t.top;
        // The watch goes on before the listing, so an entry made meanwhile is seen
        // either way.
        const int wd = inotify_add_watch(inotify_, t.path.c_str(), top ? topMask_ : mask_);
        if (wd < 0) {
            if (errno == ENOSPC) full_ = true;
            // Its folder moved on since its listing found it (or it went): the
            // caller lists that folder again where its move puts it.
            if (!top && (errno == ENOENT || errno == ENOTDIR)) unwatched(t.parentWd);
            release(t.parent);
            return std::nullopt;
        }
        if (top) watchedTop_ = true;
        int queued = -1;
        if (measureQueue_ && ioctl(inotify_, FIONREAD, &queued) != 0) queued = -1;
        const uint32_t order = watches_.fetch_add(1, std::memory_order_relaxed) + 1;
        if (steps_) (*steps_)(ListingStep::watched, t.path);
        // A folder met twice in one walk is listed once. Met again under another
        // path that the first no longer leads to, it moved there meanwhile.
        std::optional<std::string> first;
        Visit v = visit_(wd, t.path);
        if (claimed(wd, t.path, v == Visit::list, first)) v = Visit::skip;
        if (first && *first != t.path && !sameFolder(*first, t.path)) v = Visit::moved;
        std::optional<ListedFolder> f;
        if (v == Visit::skip) {
            release(t.parent);
            return f;
        }
        f.emplace();
        f->wd = wd;
        f->parent = t.parentWd;
        f->order = order;
        if (queued >= 0) f->queued = uint32_t(queued);
        if (v == Visit::moved) {
            f->moved = true;
            f->path = std::move(t.path);
            release(t.parent);
            return f;
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int dfd = -1;
        if (t.parent) {
            const size_t slash = t.path.rfind('/');
            dfd = openat(t.parent->fd, t.path.c_str() + slash + 1, flags | O_NOFOLLOW);
        } else {
            dfd = open(t.path.c_str(), flags | (top && followTop_ ? 0 : O_NOFOLLOW));
        }
        const int openError = dfd < 0 ? errno : 0;
        release(t.parent);
        if (dfd >= 0) {
            list(dfd, t.path, *f, own);
        } else if (openError == ENOENT || openError == ENOTDIR) {
            // It moved on between its watch and its listing: where the walk meets
            // it again it is listed there, not taken for a folder listed already.
            f->gone = true;
            unclaim(wd);
        }
        if (steps_) (*steps_)(ListingStep::listed, t.path);
        f->path = std::move(t.path);
        return f;
    }

    void list(int dfd, const std::string& path, ListedFolder& f, Lister& own) {
        struct stat self {};
        if (fstat(dfd, &self) == 0) f.ino = self.st_ino;
        Parent* shared = nullptr;
        bool byPath = false;
        own.entries.clear();
        own.names.clear();
        own.reader.start(dfd);
        DirEntry e;
        while (own.reader.next(e)) {
            const char* name = e.name;
            const size_t length = e.length;
            if (length > 255) continue;
            bool dir = e.type == EntryType::folder;
            if (e.type == EntryType::unknown) {
                struct stat st {};
                dir = fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
            }
            // Gone already: its event, due on the watch put on before this
            // listing, tells where it went.
            const uint64_t id = identity(dfd, name, e.ino);
            if (!id) continue;
            own.entries.push_back({id, uint32_t(own.names.size()), uint8_t(length), dir});
            own.names.append(name, length);
            if (!dir) continue;
            // The folders in it open relative to its descriptor, kept open until
            // they have, unless too many are kept so already (a deep tree, many
            // threads): then they open by their paths.
            if (!shared && !byPath) {
                if (keep())
                    shared = new Parent{dfd, 1}; // the listing's own use
                else
                    byPath = true;
            }
            if (shared) shared->users.fetch_add(1, std::memory_order_relaxed);
            std::string sub;
            sub.reserve(path.size() + 1 + length);
            sub = path == "/" ? std::string() : path;
            sub += '/';
            sub.append(name, length);
            own.found.push_back({std::move(sub), shared, f.wd});
        }
        if (shared)
            release(shared);
        else
            close(dfd);
        f.entries.assign(own.entries.begin(), own.entries.end());
        f.names.assign(own.names);
    }

    // Whether one more descriptor may be kept open for the folders in it: no more
    // than a part of the process's limit at once.
    bool keep() {
        if (kept_.fetch_add(1, std::memory_order_relaxed) < mostKept_) return true;
        kept_.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    void release(Parent* p) {
        if (p && p->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            close(p->fd);
            kept_.fetch_sub(1, std::memory_order_relaxed);
            delete p;
        }
    }

    // Whether the watch was claimed in this walk already, with the path it was
    // claimed under in first; if not and list, it is claimed here for listing, in
    // the same look under the lock, so no other thread takes it in between.
    bool claimed(int wd, const std::string& path, bool list, std::optional<std::string>& first) {
        Claimed& c = claimedOf(wd);
        std::lock_guard lock(c.mutex);
        first = list ? c.claims.add(wd, path) : c.claims.find(wd);
        return first.has_value();
    }
    void unclaim(int wd) {
        Claimed& c = claimedOf(wd);
        std::lock_guard lock(c.mutex);
        c.claims.erase(wd);
    }
    void unwatched(int parentWd) {
        std::lock_guard lock(incompleteMutex_);
        result_.incomplete.push_back(parentWd);
    }
    static bool sameFolder(const std::string& a, const std::string& b) {
        struct stat x {};
        struct stat y {};
        return lstat(a.c_str(), &x) == 0 && lstat(b.c_str(), &y) == 0 && S_ISDIR(x.st_mode) &&
               x.st_ino == y.st_ino && x.st_dev == y.st_dev;
    }

    const int inotify_;
    const uint32_t topMask_, mask_;
    const bool followTop_;
    const std::function<Visit(int, const std::string&)>& visit_;
    const std::function<void(ListedFolder&)>& enter_;
    const ListingSteps* steps_;
    const bool measureQueue_;

    // Guards todo_, busy_, done_, entering_, threads_ and the counts below them.
    std::mutex mutex_;
    std::condition_variable wake_;  // the helpers: more to list, or the walk is over
    std::condition_variable ready_; // the calling thread: more to enter
    std::vector<Task> todo_;
    int busy_ = 0;
    std::vector<ListedFolder> done_;
    bool entering_ = false; // the calling thread waits for ready_
    std::vector<std::thread> threads_;
    unsigned helpers_; // threads that may still be started
    unsigned wider_;   // and more, once the folders are seen to hold many entries
    size_t listed_ = 0;
    size_t entries_ = 0;

    // The watches listed in this walk, with their paths, in parts by watch number:
    // every thread claims each folder it takes, and one lock for them all was
    // often found taken.
    struct Claimed {
        std::mutex mutex;
        WatchClaims claims;
    };
    std::array<Claimed, 16> claimed_;
    Claimed& claimedOf(int wd) { return claimed_[uint32_t(wd) % claimed_.size()]; }
    std::mutex incompleteMutex_; // result_.incomplete

    const int mostKept_ = std::max(16, std::min(descriptorLimit(), 1 << 20) / 8);
    std::atomic<int> kept_{0};
    std::atomic<bool> full_{false};
    std::atomic<bool> watchedTop_{false};
    std::atomic<uint32_t> watches_{0};
    TreeListing result_;
};

} // namespace

TreeListing listTree(int inotifyFd, const std::string& top, int parent, uint32_t topMask,
                     uint32_t mask, bool followTop,
                     const std::function<Visit(int wd, const std::string& path)>& visit,
                     const std::function<void(ListedFolder&)>& enter, const ListingSteps* steps,
                     bool measureQueue) {
    Walk walk(inotifyFd, topMask, mask, followTop, visit, enter, steps, measureQueue);
    return walk.run(top, parent);
}

} // namespace platform
