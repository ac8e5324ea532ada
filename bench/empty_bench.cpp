// SPDX-License-Identifier: GPL-3.0-or-later
// Emptying a cache folder against `rm -rf` of its children on the same tree: the
// checks that keep the emptying inside its folder (no link on the way, the opened
// folder is the one listed, one file system) should cost next to nothing.
//   bench_empty [--dir DIR] [--folders N] [--files N] [--reps N]
#include "bench/options.h"
#include "cleanup/junk.h"
#include "platform/host.h"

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

} // namespace

int main(int argc, char** argv) {
    const std::string ownDefault = std::filesystem::temp_directory_path() / "roomwell-bench-empty";
    const bench::Options given(argc, argv, {"--dir", "--folders", "--files", "--reps"},
                               "[--dir DIR] [--folders N] [--files N] [--reps N]");
    const int folders = int(given.number("--folders", 500, 1));
    const int files = int(given.number("--files", 200, 0));
    const int reps = int(given.number("--reps", 3, 1));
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
    return 0;
}
