// SPDX-License-Identifier: GPL-3.0-or-later
// The departure watcher's cost, in three parts that bench/watch.sh puts together:
//   bench_watch --make DIR [FOLDERS=20000 [BURST [DELETERS [FILES=15 a folder]]]]
//       makes the trees the start-ups are timed on, DIR/folders and DIR/files;
//   bench_watch --start ROOT
//       starts one watcher over ROOT: prints its seconds and the memory it added;
//   bench_watch [FOLDERS [BURST=100000 [DELETERS=4 [FILES]]]]
//       a burst of deletions: events per second taken, departures lost or told
//       twice, one "name value unit" line per figure.
#include "bench/options.h"
#include "bench/rss.h"
#include "platform/host.h"
#include "watch/watcher.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using bench::rssBytes;

// The host, counting what the stream delivers.
class CountingSystem : public platform::HostSystem {
public:
    std::unique_ptr<platform::EventStream>
    watch(const std::string& root, double latency, platform::SerialQueue& queue,
          std::function<void(std::vector<platform::FileEvent>)> batch,
          std::function<void(std::string)> limited) override {
        return HostSystem::watch(
            root, latency, queue,
            [this, batch](std::vector<platform::FileEvent> b) {
                for (const auto& e : b)
                    if (e.flags == 0x1) overflowed = true;
                events += b.size();
                last = Clock::now();
                batch(std::move(b));
            },
            std::move(limited));
    }
    std::atomic<size_t> events{0};
    std::atomic<bool> overflowed{false};
    Clock::time_point last{}; // written and read on the watcher's queue / after it settles
};

struct Waiter {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> paths;
    std::set<std::string> distinct;
    size_t reports = 0;
    Clock::time_point at{};
    watch::Watcher::Found sink() {
        return [this](std::vector<std::string> p) {
            std::lock_guard lock(m);
            paths.insert(paths.end(), p.begin(), p.end());
            distinct.insert(p.begin(), p.end());
            ++reports;
            at = Clock::now();
            cv.notify_all();
        };
    }
};

void touch(const std::string& p) {
    const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) close(fd);
}

// Makes dir/folders (100 folders of folders / 100 folders each) and dir/files (the
// same, with files spread over them: 15 a folder unless given) for the start-ups.
int make(const std::string& dir, int folders, int fileCount) {
    const int per = std::max(1, folders / 100);
    const int files = fileCount > 0 ? fileCount : 15 * 100 * per;
    for (const char* tree : {"folders", "files"}) {
        const std::string root = dir + "/" + tree;
        std::error_code ec;
        fs::remove_all(root, ec);
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < per; ++j)
                fs::create_directories(root + "/d" + std::to_string(i) + "/e" + std::to_string(j));
        if (std::string(tree) == "files")
            for (int n = 0; n < files; ++n)
                touch(root + "/d" + std::to_string(n % 100) + "/e" +
                      std::to_string((n / 100) % per) + "/doc" + std::to_string(n) + ".txt");
    }
    std::printf("%d folders %d files\n", 100 * per + 100 + 1, files);
    return 0;
}

// One start of the watcher over root, in this process: its seconds and the resident
// memory it added, on one line.
int startOnce(const std::string& root) {
    platform::HostSystem sys;
    Waiter w;
    const long before = rssBytes();
    const auto t0 = Clock::now();
    watch::Watcher watcher(sys, root, w.sink());
    watcher.start();
    const auto t1 = Clock::now();
    std::printf("%.6f %ld\n", seconds(t1 - t0), rssBytes() - before);
    std::fflush(stdout);
    _exit(0); // the watcher's teardown is not measured
}

} // namespace

int main(int argc, char** argv) {
    const bench::Options given(argc, argv, {"--make", "--start"},
                               "[--make DIR | --start ROOT] [FOLDERS [BURST [DELETERS [FILES]]]]",
                               4);
    if (const std::string dir = given.text("--make", ""); !dir.empty())
        return make(bench::scratchFolder(given, dir), int(given.number(0, 20000, 100)),
                    int(given.number(3, 0, 0)));
    if (const std::string root = given.text("--start", ""); !root.empty()) return startOnce(root);
    const int burst = int(given.number(1, 100000, 0));
    const int deleters = int(given.number(2, 4, 1));
    char tmpl[] = "/tmp/rw-bench-watch-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    const std::string top = tmpl;

    // A burst of deletions: burst documents in 100 folders, deleted by several
    // threads as fast as they can; every one must come back as a departure.
    {
        const std::string root = top + "/burst";
        std::vector<std::string> files;
        files.reserve(size_t(burst));
        for (int i = 0; i < 100; ++i) fs::create_directories(root + "/f" + std::to_string(i));
        for (int i = 0; i < burst; ++i) {
            files.push_back(root + "/f" + std::to_string(i % 100) + "/doc" + std::to_string(i) +
                            ".txt");
            touch(files.back());
        }
        CountingSystem sys;
        Waiter w;
        watch::Watcher watcher(sys, root, w.sink());
        watcher.start();
        const auto t0 = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < deleters; ++t)
            threads.emplace_back([&, t] {
                for (size_t i = size_t(t); i < files.size(); i += size_t(deleters))
                    unlink(files[i].c_str());
            });
        for (auto& t : threads) t.join();
        const auto deleted = Clock::now();
        std::unique_lock lock(w.m);
        w.cv.wait_for(lock, std::chrono::seconds(120),
                      [&] { return w.paths.size() >= size_t(burst); });
        // Delivery trails the last event by the stream's latency at most.
        const double taken =
            std::max(seconds(sys.last - t0) - watch::Watcher::latency, seconds(deleted - t0));
        std::printf("burst_deletions %d files\n", burst);
        std::printf("burst_delete_time %.3f s\n", seconds(deleted - t0));
        std::printf("burst_events_delivered %zu events\n", sys.events.load());
        std::printf("burst_events_per_second %.0f events/s\n", double(sys.events.load()) / taken);
        std::printf("burst_overflow %s\n", sys.overflowed ? "yes" : "no");
        std::printf("burst_departures_reported %zu in %zu reports\n", w.paths.size(), w.reports);
        std::printf("burst_departures_lost %zu\n",
                    size_t(burst) - std::min(size_t(burst), w.distinct.size()));
        std::printf("burst_departures_twice %zu\n", w.paths.size() - w.distinct.size());
        std::printf("burst_report_after_last_deletion %.3f s\n", seconds(w.at - deleted));
    }
    std::error_code ec;
    fs::remove_all(top, ec);
    return 0;
}
