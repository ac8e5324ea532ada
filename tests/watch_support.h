// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Helpers of the departure-watch tests: collected reports, and whether a process
// holds an inotify watch on a folder (read from /proc/PID/fdinfo), so a test can
// wait for a watcher to be ready instead of sleeping.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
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
        return list_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Report> list_;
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

} // namespace watch_support
