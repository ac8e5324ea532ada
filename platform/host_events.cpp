// The file-system event stream and serial queues on this host.
//
// The stream is inotify over the whole tree: one watch per folder, folders that
// appear are added, folders that leave are dropped. Its events become file-level
// events with FSEvents' flag values; a rename's two halves share the move cookie as
// their file identifier. A reader thread collects them and hands each batch to the
// caller's queue once the latency has passed since the batch's first event.
#include "platform/host.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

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

std::string join(const std::string& dir, const char* name) {
    return dir == "/" ? "/" + std::string(name) : dir + "/" + name;
}

bool inside(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
           (path[dir.size()] == '/' || dir == "/");
}

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// The flag FSEvents sets when events were lost and the tree must be looked at again.
constexpr uint32_t mustScanSubDirs = 0x1;

class InotifyStream final : public EventStream {
public:
    using Batch = std::function<void(std::vector<FileEvent>)>;

    InotifyStream(std::string root, double latency, SerialQueue& queue, Batch batch)
        : root_(std::move(root)), base_(root_), latency_(latency), queue_(queue),
          batch_(std::make_shared<Batch>(std::move(batch))) {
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
    }

    // Watches the tree and starts the reader; false when the root cannot be watched.
    bool start() {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC);
        if (fd_ < 0 || stop_ < 0) return false;
        addTree(base_);
        if (paths_.empty()) return false; // not a folder, or not even the root fits
        reader_ = std::thread([this] { run(); });
        return true;
    }

private:
    // Adds a watch to dir and every folder below it. The watch goes on before the
    // listing, so a folder made meanwhile is seen either way. At the system's limit
    // of watches the folders already watched stay watched and the rest is skipped.
    void addTree(const std::string& top) {
        std::vector<std::string> todo{top};
        while (!todo.empty() && !full_) {
            std::string dir = std::move(todo.back());
            todo.pop_back();
            const int wd = inotify_add_watch(fd_, dir.c_str(), watchMask);
            if (wd < 0) {
                if (errno == ENOSPC) full_ = true;
                continue;
            }
            auto [it, added] = paths_.try_emplace(wd, dir);
            // The same folder again under another path (a bind mount inside the
            // tree): keep the first path and do not walk it twice.
            if (!added && it->second != dir) continue;
            const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (dfd < 0) continue;
            DIR* d = fdopendir(dfd);
            if (!d) {
                close(dfd);
                continue;
            }
            while (const dirent* e = readdir(d)) {
                if (e->d_name[0] == '.' &&
                    (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0)))
                    continue;
                bool isDir = e->d_type == DT_DIR;
                if (e->d_type == DT_UNKNOWN) {
                    struct stat st {};
                    isDir = fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(st.st_mode);
                }
                if (isDir) todo.push_back(join(dir, e->d_name));
            }
            closedir(d);
        }
    }

    // A folder left the tree: its watches and those below it go.
    void dropTree(const std::string& top) {
        for (auto it = paths_.begin(); it != paths_.end();) {
            if (it->second == top || inside(it->second, top)) {
                inotify_rm_watch(fd_, it->first);
                it = paths_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // A folder was renamed within the tree: its watches keep going under the new path.
    void renameTree(const std::string& from, const std::string& to) {
        for (auto& [wd, path] : paths_)
            if (path == from || inside(path, from)) path = to + path.substr(from.size());
    }

    void emit(std::string path, uint64_t id, uint32_t flags) {
        if (pending_.empty()) due_ = later(latency_);
        pending_.push_back({std::move(path), id, flags});
    }

    void handle(const inotify_event& ev) {
        if (ev.mask & IN_Q_OVERFLOW) {
            // Events were lost, renames and moves of folders too. Watch again the
            // folders there are now, under their present paths, drop the watches
            // of folders no longer found, and say so the way FSEvents does; what
            // left meanwhile cannot be told.
            auto before = std::move(paths_);
            paths_.clear();
            movedFrom_.clear();
            full_ = false;
            addTree(base_);
            for (const auto& [wd, path] : before)
                if (!paths_.count(wd)) inotify_rm_watch(fd_, wd);
            emit(root_, 0, mustScanSubDirs);
            return;
        }
        auto it = paths_.find(ev.wd);
        if (it == paths_.end()) return;
        if (ev.mask & IN_IGNORED) {
            paths_.erase(it);
            return;
        }
        const std::string dir = it->second;
        const uint32_t dirFlag = (ev.mask & IN_ISDIR) ? eventflag::itemIsDir : 0;
        if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
            // Only the root's own fate is news: any other folder's removal or move
            // was already told by its parent. A root moved elsewhere takes its tree
            // away from the watched path, so nothing of it is watched any more.
            if (dir != base_) return;
            const bool deleted = ev.mask & IN_DELETE_SELF;
            emit(root_, 0,
                 (deleted ? eventflag::itemRemoved : eventflag::itemRenamed) |
                     eventflag::itemIsDir);
            if (!deleted) dropTree(base_);
            return;
        }
        if (ev.len == 0) return;
        std::string path = join(dir, ev.name);
        if (ev.mask & IN_CREATE) {
            if (dirFlag) addTree(path);
        } else if (ev.mask & IN_DELETE) {
            emit(std::move(path), 0, eventflag::itemRemoved | dirFlag);
        } else if (ev.mask & IN_MOVED_FROM) {
            if (dirFlag) movedFrom_.emplace(ev.cookie, path);
            emit(std::move(path), ev.cookie, eventflag::itemRenamed | dirFlag);
        } else if (ev.mask & IN_MOVED_TO) {
            if (dirFlag) {
                auto from = movedFrom_.find(ev.cookie);
                if (from != movedFrom_.end()) {
                    renameTree(from->second, path);
                    movedFrom_.erase(from);
                } else {
                    addTree(path); // moved in from outside
                }
            }
            emit(std::move(path), ev.cookie, eventflag::itemRenamed | dirFlag);
        }
    }

    void deliver() {
        if (pending_.empty()) return;
        queue_.async([batch = batch_, events = std::move(pending_)]() mutable {
            (*batch)(std::move(events));
        });
        pending_.clear();
    }

    void run() {
        // Room for thousands of events a read, so a burst drains quickly.
        std::vector<char> space(256 * 1024);
        char* buf = space.data(); // operator new aligns it for inotify_event
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
        for (;;) {
            int timeout = -1;
            if (!pending_.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now());
                timeout = left.count() < 0 ? 0 : int(left.count());
            }
            const int n = poll(fds, 2, timeout);
            if (n < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (n > 0 && (fds[0].revents & POLLIN)) {
                for (;;) {
                    const ssize_t len = read(fd_, buf, space.size());
                    if (len <= 0) break;
                    for (ssize_t off = 0; off < len;) {
                        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
                        handle(*ev);
                        off += ssize_t(sizeof(inotify_event) + ev->len);
                    }
                    // A folder moved out whose other half did not come in the same
                    // read left the tree. (Should the halves come in two reads, the
                    // arrival re-adds the folder as new.)
                    for (const auto& [cookie, path] : movedFrom_) dropTree(path);
                    movedFrom_.clear();
                }
            }
            if (!pending_.empty() && Clock::now() >= due_) deliver();
        }
    }

    const std::string root_; // as given: the root's own events carry it
    std::string base_;       // without trailing slashes: the prefix of every path
    const double latency_;
    SerialQueue& queue_;
    std::shared_ptr<Batch> batch_; // shared with queued deliveries
    int fd_ = -1;
    int stop_ = -1;
    bool full_ = false;
    std::unordered_map<int, std::string> paths_; // watch -> folder path
    std::unordered_map<uint32_t, std::string> movedFrom_;
    std::vector<FileEvent> pending_;
    Clock::time_point due_{};
    std::thread reader_;
};

} // namespace

std::unique_ptr<EventStream> HostSystem::watch(const std::string& root, double latency,
                                               SerialQueue& queue,
                                               std::function<void(std::vector<FileEvent>)> batch) {
    auto stream = std::make_unique<InotifyStream>(root, latency, queue, std::move(batch));
    if (!stream->start()) return nullptr;
    return stream;
}

std::unique_ptr<SerialQueue> HostSystem::makeQueue(const std::string& label) {
    return std::make_unique<HostQueue>(label);
}

} // namespace platform
