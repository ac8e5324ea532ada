// SPDX-License-Identifier: GPL-3.0-or-later
// Emptying a cache folder against `rm -rf` of its children on the same tree: the
// checks that keep the emptying inside its folder (no link on the way, the opened
// folder is the one listed, one file system) should cost next to nothing.
// It also prints what the mount check costs per folder opened (openat2 with
// RESOLVE_NO_XDEV, and the mount-identifier comparison older kernels get, against a
// plain openat), and with --chain N empties a chain of N nested folders against
// rm -rf.
//   bench_empty [--dir DIR] [--folders N] [--files N] [--reps N] [--chain N]
#include "bench/options.h"
#include "cleanup/junk.h"
#include "platform/host.h"
#include "platform/no_links.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

void makeTree(const std::string& dir, int folders, int files) {
    mkdir(dir.c_str(), 0755);
    for (int f = 0; f < folders; ++f) {
        const std::string sub = dir + "/d" + std::to_string(f);
        mkdir(sub.c_str(), 0755);
        mkdir((sub + "/inner").c_str(), 0755);
        for (int i = 0; i < files; ++i) {
            const std::string p = sub + (i % 2 ? "/inner/f" : "/f") + std::to_string(i);
            const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) close(fd);
        }
    }
}

double removeWithRm(const std::string& dir) {
    std::vector<std::string> args = {"rm", "-rf", "--"};
    for (const auto& e : std::filesystem::directory_iterator(dir)) args.push_back(e.path());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "rm", nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double removeWithRoomwell(const std::string& dir) {
    platform::HostSystem sys;
    const auto t0 = Clock::now();
    const int failed = cleanup::Junk::emptyContents(sys, dir);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (failed != 0) std::fprintf(stderr, "%d children not removed\n", failed);
    return s;
}

// Nanoseconds per folder of opening (and closing) each folder of the tree at `dir`
// made by makeTree, the way `open` does it.
template <typename Open> double perFolder(const std::string& dir, int folders, Open open) {
    const int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto t0 = Clock::now();
    for (int f = 0; f < folders; ++f) {
        const std::string name = "d" + std::to_string(f);
        const int fd = open(top, name.c_str());
        if (fd < 0) continue;
        const int inner = open(fd, "inner");
        if (inner >= 0) close(inner);
        close(fd);
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
    close(top);
    return ns / (2.0 * folders);
}

void mountCheckCost(const std::string& dir, int folders) {
    makeTree(dir, folders, 2);
    auto plain = [](int at, const char* name) {
        return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    };
    auto checked = [](int at, const char* name) { return platform::openFolderInMount(at, name); };
    // The fallback: opened as itself, then the mount compared with the parent's.
    auto compared = [&](int at, const char* name) {
        const int fd = plain(at, name);
        if (fd >= 0 && platform::mountOf(fd) != platform::mountOf(at)) {
            close(fd);
            return -1;
        }
        return fd;
    };
    double best[3] = {1e18, 1e18, 1e18};
    for (int r = 0; r < 5; ++r) {
        best[0] = std::min(best[0], perFolder(dir, folders, plain));
        best[1] = std::min(best[1], perFolder(dir, folders, checked));
        best[2] = std::min(best[2], perFolder(dir, folders, compared));
    }
    std::filesystem::remove_all(dir);
    std::printf("opening a folder (%d folders, best of 5)\n", 2 * folders);
    std::printf("  openat O_NOFOLLOW                 %6.0f ns\n", best[0]);
    std::printf("  openat2 NO_SYMLINKS|NO_XDEV       %6.0f ns  (+%.0f ns per folder)\n", best[1],
                best[1] - best[0]);
    std::printf("  openat + mount id compared        %6.0f ns  (+%.0f ns per folder)\n", best[2],
                best[2] - best[0]);
}

// A chain of `depth` nested folders below dir.
void makeChain(const std::string& dir, int depth) {
    mkdir(dir.c_str(), 0755);
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        mkdirat(fd, "d", 0755);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        fd = next;
    }
    if (fd >= 0) close(fd);
}

} // namespace

int main(int argc, char** argv) {
    const std::string ownDefault = std::filesystem::temp_directory_path() / "roomwell-bench-empty";
    const bench::Options given(argc, argv, {"--dir", "--folders", "--files", "--reps", "--chain"},
                               "[--dir DIR] [--folders N] [--files N] [--reps N] [--chain N]");
    const int folders = int(given.number("--folders", 500, 1));
    const int files = int(given.number("--files", 200, 0));
    const int reps = int(given.number("--reps", 3, 1));
    const int chain = int(given.number("--chain", 0, 0));
    const std::string base =
        bench::scratchFolder(given, given.text("--dir", ownDefault), ownDefault);
    // Only the tree it makes in its scratch folder is ever removed.
    const std::string dir = base + "/cache";
    std::filesystem::remove_all(dir);
    double best[2] = {1e9, 1e9};
    for (int r = 0; r < reps; ++r) {
        for (int which = 0; which < 2; ++which) {
            makeTree(dir, folders, files);
            sync();
            const double s = which == 0 ? removeWithRoomwell(dir) : removeWithRm(dir);
            if (s >= 0 && s < best[which]) best[which] = s;
        }
    }
    std::filesystem::remove_all(dir);
    const long items = long(folders) * (files + 2);
    std::printf("emptying %ld items (best of %d)\n", items, reps);
    std::printf("roomwell emptyContents %.3f s\n", best[0]);
    std::printf("rm -rf                 %.3f s\n", best[1]);
    std::printf("ratio roomwell / rm    %.2f\n", best[0] / best[1]);
    mountCheckCost(base + "/opens", 5000);
    if (chain > 0) {
        double s[2] = {0, 0};
        for (int which = 0; which < 2; ++which) {
            makeChain(dir, chain);
            sync();
            s[which] = which == 0 ? removeWithRoomwell(dir) : removeWithRm(dir);
        }
        std::printf("chain of %d nested folders: roomwell %.3f s, rm -rf %.3f s, ratio %.2f\n",
                    chain, s[0], s[1], s[0] / s[1]);
        std::filesystem::remove(dir);
    }
    return 0;
}
