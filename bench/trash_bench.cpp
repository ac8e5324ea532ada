// SPDX-License-Identifier: GPL-3.0-or-later
// One move into a home Trash that already holds many records, against the same move
// into an empty one: the move makes its record under a free name without reading
// the others, so the count should not show.
//   bench_trash [--dir DIR] [--records N] [--moves N]
#include "bench/options.h"
#include "platform/host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void touch(const std::string& path, const std::string& text = {}) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!write(fd, text.data(), text.size());
    close(fd);
}

// Milliseconds of each of `moves` moves of fresh files into the Trash at dataHome.
std::vector<double> moves(const std::string& dataHome, const std::string& items, int count) {
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    platform::HostSystem sys;
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        const std::string item = items + "/report" + std::to_string(i) + ".pdf";
        touch(item, "data");
        const auto t0 = Clock::now();
        const auto r = sys.trash(item);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (!r) std::fprintf(stderr, "move failed: %s\n", r.error().description.c_str());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const std::string ownDefault = std::filesystem::temp_directory_path() / "roomwell-bench-trash";
    const bench::Options given(argc, argv, {"--dir", "--records", "--moves"},
                               "[--dir DIR] [--records N] [--moves N]");
    const int records = int(given.number("--records", 100000, 0));
    const int count = int(given.number("--moves", 50, 1));
    const std::string base =
        bench::scratchFolder(given, given.text("--dir", ownDefault), ownDefault);
    // Only the folders it makes in its scratch folder are ever removed.
    const char* made[] = {"full", "empty", "items"};
    for (const char* d : made) std::filesystem::remove_all(base + "/" + d);
    for (const char* d : {"full/Trash/files", "full/Trash/info", "empty", "items"})
        std::filesystem::create_directories(base + "/" + d);
    for (int i = 0; i < records; ++i) {
        const std::string name = "old" + std::to_string(i) + ".txt";
        touch(base + "/full/Trash/files/" + name);
        touch(base + "/full/Trash/info/" + name + ".trashinfo",
              "[Trash Info]\nPath=/home/u/" + name + "\nDeletionDate=2024-01-01T00:00:00\n");
    }
    sync();
    const std::vector<double> empty = moves(base + "/empty", base + "/items", count);
    const std::vector<double> full = moves(base + "/full", base + "/items", count);
    for (const char* d : made) std::filesystem::remove_all(base + "/" + d);
    auto row = [](const std::string& what, const std::vector<double>& ms) {
        std::printf("%-28s median %.2f ms, slowest %.2f ms\n", what.c_str(), ms[ms.size() / 2],
                    ms.back());
    };
    std::printf("%d moves into the Trash (each record synced)\n", count);
    row("empty Trash", empty);
    row("Trash of " + std::to_string(records) + " records", full);
    return 0;
}
