// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/watch_listing.h"

#include "platform/folder_fd.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace platform {

uint64_t identity(int dfd, const char* name, uint64_t ino) {
    alignas(file_handle) unsigned char space[sizeof(file_handle) + MAX_HANDLE_SZ] = {};
    auto* h = reinterpret_cast<file_handle*>(space);
    h->handle_bytes = MAX_HANDLE_SZ;
    int mount = 0;
    if (name_to_handle_at(dfd, name, h, &mount, 0) != 0) return ino;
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

// Threads a walk uses at most: more than this gains little, the watches of one
// inotify descriptor being taken one at a time by the kernel beyond it.
constexpr unsigned maxThreads = 8;
constexpr size_t bufferSize = 64 * 1024;

// A listed folder's descriptor, shared by the folders found in it until each has
// opened itself relative to it; the last one closes it.
struct Parent {
    int fd;
    std::atomic<int> users;
};

void release(Parent* p) {
    if (p && p->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        close(p->fd);
        delete p;
    }
}

struct Task {
    std::string path;
    Parent* parent; // null for the top
    int parentWd;
};

class Walk {
public:
    Walk(int inotifyFd, uint32_t topMask, uint32_t mask, bool followTop,
         const std::function<Visit(int, const std::string&)>& visit)
        : inotify_(inotifyFd), topMask_(topMask), mask_(mask), followTop_(followTop),
          visit_(visit), helpers_(std::min(usableProcessors(), maxThreads) - 1) {}

    TreeListing run(const std::string& top, int parent) {
        todo_.push_back({top, nullptr, parent});
        work();
        for (std::thread& t : threads_) t.join();
        result_.full = full_.load();
        result_.watchedTop = watchedTop_.load();
        return std::move(result_);
    }

private:
    // Takes folders until none is left and no thread is listing one, which could
    // find more.
    void work() {
        std::vector<char> buffer(bufferSize);
        std::vector<ListedFolder> out;
        std::vector<Task> found;
        size_t entries = 0;
        std::unique_lock lock(mutex_);
        for (;;) {
            while (todo_.empty() && busy_ > 0) wake_.wait(lock);
            if (todo_.empty()) break;
            Task t = std::move(todo_.back());
            todo_.pop_back();
            ++busy_;
            lock.unlock();
            if (full_.load(std::memory_order_relaxed))
                release(t.parent); // at the limit of watches: the rest goes unwatched
            else
                take(t, buffer, out, found, entries);
            lock.lock();
            const size_t more = found.size();
            for (Task& f : found) todo_.push_back(std::move(f));
            found.clear();
            if (todo_.size() > 1) addHelpers();
            if (--busy_ == 0 && todo_.empty())
                wake_.notify_all(); // the walk is over
            else if (more > 1)
                wake_.notify_all();
            else if (more == 1)
                wake_.notify_one();
        }
        lock.unlock();
        std::lock_guard done(doneMutex_);
        if (result_.folders.empty()) {
            result_.folders = std::move(out);
        } else {
            result_.folders.insert(result_.folders.end(), std::make_move_iterator(out.begin()),
                                   std::make_move_iterator(out.end()));
        }
        result_.entries += entries;
    }

    // More threads while there are folders waiting for one; called with mutex_ held.
    void addHelpers() {
        while (helpers_ > 0 && todo_.size() > threads_.size() + 1) {
            --helpers_;
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                helpers_ = 0; // no more threads to be had: the ones there do the rest
            }
        }
    }

    void take(Task& t, std::vector<char>& buffer, std::vector<ListedFolder>& out,
              std::vector<Task>& found, size_t& entries) {
        const bool top = t.parent == nullptr;
        // The watch goes on before the listing, so an entry made meanwhile is seen
        // either way.
        const int wd = inotify_add_watch(inotify_, t.path.c_str(), top ? topMask_ : mask_);
        if (wd < 0) {
            if (errno == ENOSPC) full_ = true;
            release(t.parent);
            return;
        }
        if (top) watchedTop_ = true;
        const Visit v = seen(wd) ? Visit::skip : visit_(wd, t.path);
        if (v != Visit::list || !claim(wd)) {
            if (v == Visit::moved) {
                ListedFolder f;
                f.path = std::move(t.path);
                f.wd = wd;
                f.parent = t.parentWd;
                f.moved = true;
                out.push_back(std::move(f));
            }
            release(t.parent);
            return;
        }
        const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        int dfd = -1;
        if (top) {
            dfd = open(t.path.c_str(), flags | (followTop_ ? 0 : O_NOFOLLOW));
        } else {
            const size_t slash = t.path.rfind('/');
            dfd = openat(t.parent->fd, t.path.c_str() + slash + 1, flags | O_NOFOLLOW);
        }
        release(t.parent);
        out.emplace_back();
        ListedFolder& f = out.back();
        f.wd = wd;
        f.parent = t.parentWd;
        if (dfd >= 0) {
            list(dfd, t.path, wd, f, buffer, found);
            entries += f.entries.size();
        }
        f.path = std::move(t.path);
    }

    void list(int dfd, const std::string& path, int wd, ListedFolder& f, std::vector<char>& buffer,
              std::vector<Task>& found) {
        struct stat self {};
        if (fstat(dfd, &self) == 0) f.ino = self.st_ino;
        Parent* shared = nullptr;
        for (;;) {
            const ssize_t n = getdents64(dfd, buffer.data(), buffer.size());
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const dirent64*>(buffer.data() + at);
                at += e->d_reclen;
                const char* name = e->d_name;
                if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
                    continue;
                const size_t length = std::strlen(name);
                if (length > 255) continue;
                bool dir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    dir = fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
                }
                f.entries.push_back(
                    {identity(dfd, name, e->d_ino), uint32_t(f.names.size()), uint8_t(length), dir});
                f.names.append(name, length);
                if (!dir) continue;
                if (!shared) shared = new Parent{dfd, 1}; // the listing's own use
                shared->users.fetch_add(1, std::memory_order_relaxed);
                std::string sub;
                sub.reserve(path.size() + 1 + length);
                sub = path == "/" ? std::string() : path;
                sub += '/';
                sub.append(name, length);
                found.push_back({std::move(sub), shared, wd});
            }
        }
        if (shared)
            release(shared);
        else
            close(dfd);
    }

    bool seen(int wd) {
        std::lock_guard lock(claimMutex_);
        return claimed_.count(wd) > 0;
    }
    bool claim(int wd) {
        std::lock_guard lock(claimMutex_);
        return claimed_.insert(wd).second;
    }

    const int inotify_;
    const uint32_t topMask_, mask_;
    const bool followTop_;
    const std::function<Visit(int, const std::string&)>& visit_;

    std::mutex mutex_; // todo_, busy_, threads_, helpers_
    std::condition_variable wake_;
    std::vector<Task> todo_;
    int busy_ = 0;
    std::vector<std::thread> threads_;
    unsigned helpers_;

    std::mutex claimMutex_;
    std::unordered_set<int> claimed_; // watches listed in this walk

    std::atomic<bool> full_{false};
    std::atomic<bool> watchedTop_{false};
    std::mutex doneMutex_;
    TreeListing result_;
};

} // namespace

TreeListing listTree(int inotifyFd, const std::string& top, int parent, uint32_t topMask,
                     uint32_t mask, bool followTop,
                     const std::function<Visit(int wd, const std::string& path)>& visit) {
    Walk walk(inotifyFd, topMask, mask, followTop, visit);
    return walk.run(top, parent);
}

} // namespace platform
