// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the departure-watch tests: collected reports, whether a process
// holds an inotify watch on a folder (read from /proc/PID/fdinfo), so a test can
// wait for a watcher to be ready instead of sleeping, and a watcher in a child
// process that a test can stop, so the stream's reader falls behind the tree by
// exactly the operations done meanwhile.

#include "platform/host.h"
#include "watch/watcher.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace watch_support {

using Clock = std::chrono::steady_clock;

struct Report {
    Clock::time_point at;
    std::vector<std::string> paths;
};

class Reports {
public:
    std::function<void(std::vector<std::string>)> sink() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard lock(mutex_);
            list_.push_back({Clock::now(), std::move(paths)});
            cv_.notify_all();
        };
    }
    // Waits until n reports came or the deadline passed; the reports so far.
    std::vector<Report> waitFor(size_t n,
                                std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, deadline, [&] { return list_.size() >= n; });
        waited_ = Clock::now();
        return list_;
    }
    // When the last wait returned: what a scenario does after it cannot be reported before.
    Clock::time_point waited() {
        std::lock_guard lock(mutex_);
        return waited_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Report> list_;
    Clock::time_point waited_{};
};

// How often each path was reported, over every report.
class Departures {
public:
    std::function<void(std::vector<std::string>)> sink() {
        return [this](std::vector<std::string> paths) {
            std::lock_guard lock(mutex_);
            for (auto& p : paths) ++seen_[p];
            cv_.notify_all();
        };
    }
    // Waits until path was reported or the deadline passed; the counts so far and
    // whether it came.
    std::pair<std::map<std::string, int>, bool> waitFor(const std::string& path,
                                                        std::chrono::seconds deadline) {
        std::unique_lock lock(mutex_);
        const bool came = cv_.wait_for(lock, deadline, [&] { return seen_.count(path) > 0; });
        return {seen_, came};
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, int> seen_;
};

// Whether process pid (0: this one) has an inotify watch on the folder at path.
inline bool watched(const std::string& path, int pid = 0) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return false;
    char want[96];
    std::snprintf(want, sizeof want, " ino:%lx sdev:", static_cast<unsigned long>(st.st_ino));
    const std::string dir =
        "/proc/" + (pid ? std::to_string(pid) : std::string("self")) + "/fdinfo";
    DIR* d = opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name);
        for (std::string line; !found && std::getline(in, line);)
            found = line.rfind("inotify wd:", 0) == 0 && line.find(want) != std::string::npos;
        if (found) break;
    }
    closedir(d);
    return found;
}

// Polls until pred holds or the deadline passes.
inline bool eventually(const std::function<bool()>& pred,
                       std::chrono::seconds deadline = std::chrono::seconds(30)) {
    const auto end = Clock::now() + deadline;
    while (!pred()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Every thread of process pid is stopped (state T or t in /proc/PID/task/*/stat).
inline bool allStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(tasks.c_str());
    if (!d) return false;
    bool stopped = true;
    while (const dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + e->d_name + "/stat");
        std::string line;
        std::getline(in, line);
        const size_t close = line.rfind(')');
        stopped = stopped && close != std::string::npos && close + 2 < line.size() &&
                  (line[close + 2] == 'T' || line[close + 2] == 't');
    }
    closedir(d);
    return stopped;
}

// A watcher over root in a child process, which passes each report up a pipe (one
// path a line, an empty line after each report). Stop() holds the whole child,
// the stream's reader with it, until resume(); the kernel queues the events meanwhile.
class WatcherChild {
public:
    WatcherChild(const std::string& root, double settle) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int out = fds[1];
            platform::HostSystem sys;
            watch::Watcher w(
                sys, root,
                [out](std::vector<std::string> paths) {
                    std::string text;
                    for (const std::string& p : paths) text += p + "\n";
                    text += "\n";
                    for (size_t off = 0; off < text.size();) {
                        const ssize_t n = write(out, text.data() + off, text.size() - off);
                        if (n <= 0) _exit(5);
                        off += size_t(n);
                    }
                },
                settle);
            w.start();
            // Ends when the parent kills it, or after two minutes at most.
            std::this_thread::sleep_for(std::chrono::seconds(120));
            _exit(0);
        }
        close(fds[1]);
        in_ = fds[0];
    }
    ~WatcherChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (in_ >= 0) close(in_);
    }
    WatcherChild(const WatcherChild&) = delete;
    WatcherChild& operator=(const WatcherChild&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Waits until the child watches every one of the folders.
    bool ready(const std::vector<std::string>& folders) const {
        return pid_ > 0 && eventually([&] {
                   for (const std::string& f : folders)
                       if (!watched(f, pid_)) return false;
                   return true;
               });
    }
    // Stops the child and waits until every thread of it has stopped.
    bool stop() const {
        if (kill(pid_, SIGSTOP) != 0) return false;
        return eventually([this] { return allStopped(pid_); });
    }
    bool resume() const { return kill(pid_, SIGCONT) == 0; }

    // Waits until n reports came in all or the deadline passed; the reports so far.
    std::vector<std::vector<std::string>>
    reports(size_t n, std::chrono::seconds deadline = std::chrono::seconds(60)) {
        const auto end = Clock::now() + deadline;
        while (list_.size() < n && in_ >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0) break;
            pollfd p{in_, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t got = read(in_, buf, sizeof buf);
            if (got <= 0) break;
            for (ssize_t i = 0; i < got; ++i) {
                if (buf[i] != '\n') {
                    line_ += buf[i];
                } else if (line_.empty()) {
                    list_.push_back(std::move(open_));
                    open_.clear();
                } else {
                    open_.push_back(std::move(line_));
                    line_.clear();
                }
            }
        }
        return list_;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1;
    std::string line_;
    std::vector<std::string> open_;
    std::vector<std::vector<std::string>> list_;
};

} // namespace watch_support
