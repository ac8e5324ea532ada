// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's resident memory, for the benchmarks' per-item figures.

#include <cstdio>
#include <unistd.h>

namespace bench {

// Resident bytes now, from /proc/self/statm; 0 when it cannot be read.
inline long rssBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace bench
