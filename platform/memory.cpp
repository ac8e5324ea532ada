// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/memory.h"

#include <cstdint>
#include <new>
#include <sys/mman.h>

namespace platform {

void* mapMemory(size_t bytes, Backing backing) {
    const bool huge = backing == Backing::huge;
    // Huge pieces are mapped a huge page larger and trimmed to an aligned start, since
    // only whole aligned huge pages inside the mapping can be backed by huge pages.
    const size_t span = huge ? bytes + hugePage : bytes;
    void* raw =
        mmap(nullptr, span, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | (backing == Backing::now ? MAP_POPULATE : 0), -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    if (!huge) return raw;
    auto* start = static_cast<char*>(raw);
    const uintptr_t at = reinterpret_cast<uintptr_t>(start);
    char* aligned = start + ((hugePage - at % hugePage) % hugePage);
    if (aligned > start) munmap(start, size_t(aligned - start));
    char* end = aligned + bytes;
    if (start + span > end) munmap(end, size_t(start + span - end));
    // Advice only: where huge pages are off, the piece faults page by page as any other.
    madvise(aligned, bytes, MADV_HUGEPAGE);
    return aligned;
}

void makePages(void* at, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    madvise(at, bytes, MADV_POPULATE_WRITE);
#else
    (void)at, (void)bytes;
#endif
}

void unmapMemory(void* at, size_t bytes) {
    if (at) munmap(at, bytes);
}

} // namespace platform
