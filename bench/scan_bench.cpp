// SPDX-License-Identifier: GPL-3.0-or-later
// Times core::scan of a tree of 300,000 files in 15,000 folders against `du -s` and
// `gdu -n` on the same tree (warm cache, median of a few runs each), and measures the
// memory the tree and the walk take per node.
//
//   bench_scan [--dir DIR] [--reps N] [--wide N]
//   bench_scan [--dir DIR] [--wide N] --make      makes the tree (or folder), prints its path
//   bench_scan --cloud HOME --make                 makes HOME's iCloud Drive folder of 101,101
//                                                 items (bench/ratios.sh times --plan on it)
//   bench_scan --times N --path PATH [--pass]     prints the milliseconds of N walks of PATH,
//                                                 each until its tree is returned
//                                                 (--pass: of N dry eviction passes over it;
//                                                 --decide: of the passes alone, each over
//                                                 a tree walked before its clock starts)
//
// The tree is made once under DIR (default /tmp/roomwell-bench-scan) and reused.
// --wide N times one folder of N files instead (made once under DIR too), where the
// walk must share one listing's status calls to keep up.

#include "bench/options.h"
#include "core/cleaner.h"
#include "core/node.h"
#include "platform/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr int folderCount = 15000;
constexpr int filesPerFolder = 20;
constexpr int fanOut = 10;

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A small deterministic generator, so every machine gets the same tree.
struct Random {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint64_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
};

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_scan: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// One file in eight holds up to 8 KiB of data, three in eight are sparse (a size but
// no blocks), the rest empty.
void makeFile(int dir, const char* name, Random& rnd) {
    static const std::vector<char> data(8192, 'x');
    const int fd = openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) die("create");
    const uint64_t r = rnd.next();
    if (r % 8 == 0) {
        if (write(fd, data.data(), size_t(1 + (r >> 8) % data.size())) < 0) die("write");
    } else if (r % 8 <= 3) {
        if (ftruncate(fd, off_t(1 + (r >> 8) % 10'000'000)) != 0) die("truncate");
    }
    close(fd);
}

// Folder i (1..folderCount) sits in folder (i - 1) / fanOut, 0 being the root: five
// levels, twenty files in each folder below the root, made by makeFile.
void makeTree(const std::string& top) {
    const std::string tree = top + "/tree";
    std::error_code ec;
    // The bench's own scratch folder, left incomplete by an interrupted run;
    // remove_all removes links without following them, so it stays inside it.
    std::filesystem::remove_all(tree, ec);
    std::filesystem::create_directories(tree);
    std::fprintf(stderr, "bench_scan: making %d files in %d folders under %s\n",
                 folderCount * filesPerFolder, folderCount, tree.c_str());
    std::vector<int> fds(folderCount + 1, -1);
    fds[0] = open(tree.c_str(), O_RDONLY | O_DIRECTORY);
    if (fds[0] < 0) die("open " + tree);
    Random rnd;
    char name[64];
    // Parents come before children, and a folder's descriptor is needed only until
    // its last child folder is made.
    for (int i = 1; i <= folderCount; ++i) {
        const int parent = (i - 1) / fanOut;
        std::snprintf(name, sizeof name, "folder-%05d", i);
        if (mkdirat(fds[parent], name, 0755) != 0) die("mkdir");
        fds[i] = openat(fds[parent], name, O_RDONLY | O_DIRECTORY);
        if (fds[i] < 0) die("open folder");
        if (i % fanOut == 0 || i == folderCount) close(fds[parent]), fds[parent] = -1;
        for (int f = 0; f < filesPerFolder; ++f) {
            std::snprintf(name, sizeof name, "file-%06d.dat", (i - 1) * filesPerFolder + f);
            makeFile(fds[i], name, rnd);
        }
        if (i > (folderCount - 1) / fanOut) close(fds[i]), fds[i] = -1;
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    std::ofstream(top + "/complete") << "1\n";
}

// One folder of n files, their contents as in makeTree.
void makeWide(const std::string& top, int n) {
    const std::string wide = top + "/wide-" + std::to_string(n);
    std::error_code ec;
    std::filesystem::remove_all(wide, ec); // the bench's own, left incomplete
    std::filesystem::create_directories(wide);
    std::fprintf(stderr, "bench_scan: making %d files in %s\n", n, wide.c_str());
    const int dir = open(wide.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0) die("open " + wide);
    Random rnd;
    char name[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(name, sizeof name, "file-%07d.dat", i);
        makeFile(dir, name, rnd);
    }
    close(dir);
    std::ofstream(top + "/complete-wide-" + std::to_string(n)) << "1\n";
}

// Wall time of one run of a command, its output thrown away.
double timeCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) die(args[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double t = seconds(Clock::now() - start);
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_scan: %s failed\n", args[0].c_str());
        std::exit(1);
    }
    return t;
}

long statusField(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1) * 1024;
    return -1;
}

size_t heapInUse() {
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

struct Count {
    size_t files = 0, folders = 0, nameBytes = 0;
};
void count(const core::Node& n, Count& c) {
    (n.isDir() ? c.folders : c.files)++;
    c.nameBytes += n.name().size();
    for (const core::Node& k : n.children()) count(k, c);
}

// An iCloud Drive folder of 101,101 items under home: 91 folders of 10 folders of 110
// files each, the files made by makeFile.
void makeCloud(const std::string& home) {
    const std::string root = home + "/Library/Mobile Documents/com~apple~CloudDocs";
    if (std::filesystem::exists(home + "/complete")) return;
    std::error_code ec;
    std::filesystem::remove_all(root, ec); // the bench's own, left incomplete
    std::filesystem::create_directories(root);
    std::fprintf(stderr, "bench_scan: making 101,101 items under %s\n", root.c_str());
    Random rnd;
    char name[64];
    for (int a = 0; a < 91; ++a)
        for (int b = 0; b < 10; ++b) {
            char rel[64];
            std::snprintf(rel, sizeof rel, "/top-%02d/sub-%d", a, b);
            std::filesystem::create_directories(root + rel);
            const int dir = open((root + rel).c_str(), O_RDONLY | O_DIRECTORY);
            if (dir < 0) die("open " + root + rel);
            for (int f = 0; f < 110; ++f) {
                std::snprintf(name, sizeof name, "doc-%03d.dat", f);
                makeFile(dir, name, rnd);
            }
            close(dir);
        }
    std::ofstream(home + "/complete") << "1\n";
}

} // namespace

int main(int argc, char** argv) {
    // The flags without a value come out first; the rest are "--name value".
    bool make = false, pass = false, decide = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--make") == 0)
            make = true;
        else if (std::strcmp(argv[i], "--pass") == 0)
            pass = true;
        else if (std::strcmp(argv[i], "--decide") == 0)
            decide = true;
        else
            rest.push_back(argv[i]);
    }
    const std::string ownDefault = "/tmp/roomwell-bench-scan";
    const bench::Options given(int(rest.size()), rest.data(),
                               {"--dir", "--reps", "--wide", "--times", "--path", "--cloud"},
                               "[--dir DIR] [--reps N] [--wide N] [--make] | --cloud HOME --make | "
                               "--times N --path PATH [--pass | --decide]");
    const int reps = int(given.number("--reps", 5, 1));
    const int wide = int(given.number("--wide", 0, 1));
    const int times = int(given.number("--times", 0, 1));
    if (const std::string cloud = given.text("--cloud", ""); !cloud.empty()) {
        if (!make) given.fail("--cloud makes a home: give --make");
        makeCloud(bench::scratchFolder(given, cloud));
        std::printf("%s\n", cloud.c_str());
        return 0;
    }
    if (times > 0) {
        const std::string path = given.text("--path", "");
        if (path.empty()) given.fail("--times needs --path");
        platform::HostSystem host;
        for (int r = 0; r < times; ++r) {
            if (decide) {
                core::Cleaner cleaner(host);
                core::StopFlag stop;
                const int64_t now = int64_t(cleaner.clock());
                const core::TreePtr tree = core::scan(path);
                const auto start = Clock::now();
                const core::Outcome o =
                    cleaner.run(*tree, now, 3600, true, INT64_MAX, stop, nullptr);
                std::printf("%.3f\n", seconds(Clock::now() - start) * 1000);
                std::fflush(stdout);
                continue;
            }
            const auto start = Clock::now();
            core::TreePtr walked;
            if (pass) {
                core::Cleaner cleaner(host);
                core::StopFlag stop;
                const core::Outcome o = cleaner.run(path, 3600, true, INT64_MAX, stop, nullptr);
            } else {
                walked = core::scan(path);
            }
            // A walk ends when its tree is returned; the tree is freed off the clock, as
            // in the timed runs below (the floor walker builds none to free).
            std::printf("%.3f\n", seconds(Clock::now() - start) * 1000);
            std::fflush(stdout);
            walked.reset();
        }
        return 0;
    }
    const std::string top =
        bench::scratchFolder(given, given.text("--dir", ownDefault), ownDefault);
    if (wide > 0) {
        if (!std::filesystem::exists(top + "/complete-wide-" + std::to_string(wide)))
            makeWide(top, wide);
    } else if (!std::filesystem::exists(top + "/complete")) {
        makeTree(top);
    }
    const std::string tree = wide > 0 ? top + "/wide-" + std::to_string(wide) : top + "/tree";
    if (make) {
        std::printf("%s\n", tree.c_str());
        return 0;
    }

    // Warm the cache, then measure memory on the process's first scan, before any
    // freed tree could be reused.
    timeCommand({"du", "-s", tree});
    const bool peakResets = [] {
        std::ofstream("/proc/self/clear_refs") << "5";
        return statusField("VmHWM:") <= statusField("VmRSS:") + 64 * 1024;
    }();
    const long rssBefore = statusField("VmRSS:");
    const size_t heapBefore = heapInUse();
    auto first = core::scan(tree);
    const long peak = statusField("VmHWM:") - rssBefore;
    // The tree's large pieces are mapped apart from the heap: count what stays resident.
    const long heapGrowth = long(heapInUse()) - long(heapBefore);
    const size_t held = size_t(std::max({0L, heapGrowth, statusField("VmRSS:") - rssBefore}));
    Count c;
    count(first->root(), c);
    const double nodes = double(c.files + c.folders);
    // Median times of the walk, du and (when asked) gdu on the tree, taken in turns.
    std::vector<double> scanT, duT, gduT;
    auto timeAll = [&](bool withGdu) {
        for (int r = 0; r < reps; ++r) {
            const auto start = Clock::now();
            auto t = core::scan(tree);
            scanT.push_back(seconds(Clock::now() - start));
            t.reset();
            duT.push_back(timeCommand({"du", "-s", tree}));
            if (withGdu) gduT.push_back(timeCommand({"gdu", "-n", "-p", "-c", tree}));
        }
    };
    if (wide > 0) {
        first.reset();
        timeAll(false);
        cpu_set_t set;
        sched_getaffinity(0, sizeof set, &set);
        const double s = median(scanT), d = median(duT);
        std::printf("one folder: %s: %zu files\n", tree.c_str(), c.files);
        std::printf("processors: %d usable of %ld; median of %d runs, warm cache\n",
                    CPU_COUNT(&set), sysconf(_SC_NPROCESSORS_ONLN), reps);
        std::printf("scan   %8.1f ms\n", s * 1000);
        std::printf("du -s  %8.1f ms   scan/du  %.2f\n", d * 1000, s / d);
        return 0;
    }
    // Small trees, which should never wait for helpers: a leaf folder of 20 files and
    // a folder of 110 folders and 2,200 files.
    const core::Node* mid = &first->root();
    while (mid->children().size() && mid->children()[0].children()[0].isDir() &&
           mid->children()[0].children()[0].children()[0].isDir())
        mid = &mid->children()[0];
    const core::Node* leaf = mid;
    while (leaf->children()[0].isDir()) leaf = &leaf->children()[0];
    const std::string midPath = mid->path(), leafPath = leaf->path();
    first.reset();
    auto smallTime = [](const std::string& path, int runs) {
        std::vector<double> t;
        for (int i = 0; i < runs; ++i) {
            const auto start = Clock::now();
            auto tree = core::scan(path);
            t.push_back(seconds(Clock::now() - start));
        }
        return median(t);
    };
    const double leafT = smallTime(leafPath, 500), midT = smallTime(midPath, 100);
    Count leafC, midC;
    count(core::scan(leafPath)->root(), leafC);
    count(core::scan(midPath)->root(), midC);

    timeAll(true);
    const double s = median(scanT), d = median(duT), g = median(gduT);
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);

    std::printf("tree: %s: %zu files, %zu folders, names %.1f bytes on average\n", tree.c_str(),
                c.files, c.folders, double(c.nameBytes) / nodes);
    std::printf("processors: %d usable of %ld; median of %d runs, warm cache\n", CPU_COUNT(&set),
                cpus, reps);
    std::printf("scan   %8.1f ms\n", s * 1000);
    std::printf("du -s  %8.1f ms   scan/du  %.2f\n", d * 1000, s / d);
    std::printf("gdu -n %8.1f ms   scan/gdu %.2f\n", g * 1000, s / g);
    std::printf(
        "small trees: %zu files in %zu folder(s) %.0f us, %zu files in %zu folders %.0f us\n",
        leafC.files, leafC.folders, leafT * 1e6, midC.files, midC.folders, midT * 1e6);
    std::printf(
        "memory per node: %.1f bytes peak (resident growth during the scan%s), "
        "%.1f bytes held by the tree (heap or resident growth kept with it); node %zu bytes\n",
        double(peak) / nodes, peakResets ? "" : ", peak not resettable: upper bound",
        double(held) / nodes, sizeof(core::Node));
    return 0;
}
