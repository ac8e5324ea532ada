// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Anonymous memory in large pieces for structures that grow to many megabytes, such as
// the storage walk's tree: one mapping per piece instead of many heap blocks, which
// are made at once or backed by huge pages, so that they fault in large steps instead
// of page by page.

#include <cstddef>

namespace platform {

// The size of a huge page, which mapMemory aligns huge pieces to.
inline constexpr size_t hugePage = size_t(2) << 20;

enum class Backing {
    now,   // every page made at once, in one call, rather than on first touch
    huge,  // aligned to hugePage and marked for huge pages, which fault a huge page at
           // a time where the system offers them, else page by page
    touch, // pages made on first touch, or all at once by makePages
};
// Maps `bytes` (a multiple of the page size) of zero-filled memory, backed as asked.
// Throws std::bad_alloc on failure.
[[nodiscard]] void* mapMemory(size_t bytes, Backing backing);
// Makes the pages of [at, at + bytes), inside a piece mapMemory gave, all at once rather
// than one fault at a time. Advice only: where the system cannot, they are made on first
// touch as before.
void makePages(void* at, size_t bytes);
// Gives back a piece mapMemory gave, with the size it was asked for.
void unmapMemory(void* at, size_t bytes);

} // namespace platform
