// SPDX-License-Identifier: GPL-3.0-or-later
// The host's open check per file, with the processes this machine runs now and with
// 500 more processes that each hold a few files open; the walk over every process's
// descriptors and maps (the answer where no lease can be taken) beside it.
//
//   bench_open [--files N] [--extra N] [--reps N] [--dir DIR]
//
// The extra processes are children of the bench, started and reaped within the run.
#include "bench/options.h"
#include "platform/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int processCount() {
    int n = 0;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) n += e->d_name[0] >= '1' && e->d_name[0] <= '9';
        closedir(d);
    }
    return n;
}

// Microseconds per file of check over every file, median of reps rounds.
template <class Check>
double perFile(const std::vector<std::string>& files, int reps, Check check) {
    std::vector<double> rounds;
    long held = 0;
    for (int r = 0; r < reps; ++r) {
        const auto t0 = Clock::now();
        for (const std::string& f : files) held += check(f) > 0;
        rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count() /
                         double(files.size()));
    }
    if (held != 0) std::fprintf(stderr, "bench_open: %ld checks found a file held\n", held);
    return median(rounds);
}

// Children that each hold `each` files of their own open until the pipe closes.
std::vector<pid_t> startHolders(const std::string& dir, int count, int each, int& quit) {
    int p[2];
    if (pipe(p) != 0) std::exit(1);
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid < 0) break;
        if (pid == 0) {
            close(p[1]);
            for (int k = 0; k < each; ++k) {
                const std::string f = dir + "/held-" + std::to_string(i) + "-" + std::to_string(k);
                if (open(f.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644) < 0) _exit(1);
            }
            char c;
            while (read(p[0], &c, 1) > 0) {
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(p[0]);
    quit = p[1];
    return pids;
}

} // namespace

int main(int argc, char** argv) {
    const std::string ownDefault = "/tmp/roomwell-bench-open";
    const bench::Options given(argc, argv, {"--files", "--extra", "--reps", "--dir"},
                               "[--files N] [--extra N] [--reps N] [--dir DIR]");
    const int files = int(given.number("--files", 10000, 1));
    const int extra = int(given.number("--extra", 500, 0));
    const int reps = int(given.number("--reps", 7, 1));
    const std::string dir =
        bench::scratchFolder(given, given.text("--dir", ownDefault), ownDefault);
    std::error_code ec;
    // Only what it makes in its scratch folder is ever removed.
    std::filesystem::remove_all(dir + "/checked", ec);
    std::filesystem::remove_all(dir + "/held", ec);
    std::filesystem::create_directories(dir + "/checked");
    std::filesystem::create_directories(dir + "/held");
    std::vector<std::string> paths;
    for (int i = 0; i < files; ++i) {
        paths.push_back(dir + "/checked/f" + std::to_string(i));
        const int fd = open(paths.back().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 || write(fd, "x", 1) != 1) return 1;
        close(fd);
    }
    platform::HostSystem host;
    auto lease = [&](const std::string& f) { return host.openCount(f); };
    auto walk = [](const std::string& f) { return platform::openCountByProcesses(f); };
    // The walk takes milliseconds per file: a sample of the files is enough.
    const std::vector<std::string> sample(paths.begin(), paths.begin() + std::min(files, 50));

    // Rounds alternate between today's processes and 500 more, so that the load of
    // a shared machine weighs on both alike.
    std::vector<double> leaseNow, leaseBusy, walkNow, walkBusy;
    int before = 0, busy = 0;
    size_t started = 0;
    for (int r = 0; r < reps; ++r) {
        before = processCount();
        leaseNow.push_back(perFile(paths, 1, lease));
        if (r < 3) walkNow.push_back(perFile(sample, 1, walk));
        int quit = -1;
        const std::vector<pid_t> holders = startHolders(dir + "/held", extra, 4, quit);
        started = holders.size();
        while (processCount() < before + int(started) / 2) usleep(10000);
        usleep(200000); // let the children open their files
        busy = processCount();
        leaseBusy.push_back(perFile(paths, 1, lease));
        if (r < 3) walkBusy.push_back(perFile(sample, 1, walk));
        close(quit);
        for (pid_t p : holders) waitpid(p, nullptr, 0);
    }
    const double ln = median(leaseNow), lb = median(leaseBusy), wn = median(walkNow),
                 wb = median(walkBusy);

    std::printf("files %d, median of %d rounds each; load average %s", files, reps, [] {
        static char buf[64] = "?\n";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
            if (!std::fgets(buf, sizeof buf, f)) std::strcpy(buf, "?\n");
            std::fclose(f);
        }
        return buf;
    }());
    std::printf("processes %d now, %d with %zu extra holding 4 files each\n", before, busy,
                started);
    std::printf("lease check   %8.2f us/file now  %8.2f us/file busy  busy/now %.2f\n", ln, lb,
                lb / ln);
    std::printf("process walk  %8.2f us/file now  %8.2f us/file busy  busy/now %.2f "
                "(50 files, 3 rounds)\n",
                wn, wb, wb / wn);
    std::printf("walk/lease    %8.1f now  %8.1f busy\n", wn / ln, wb / lb);
    std::filesystem::remove_all(dir + "/checked", ec);
    std::filesystem::remove_all(dir + "/held", ec);
    return 0;
}
