// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The walk's per-file rules, apart from the walk itself (declared in node.h).

#include <cstdint>

namespace platform {
struct EntryStatus; // platform/dir.h
}

namespace core {

// The current time in whole seconds from the precise real-time clock. File times
// are stamped from that clock, which the coarse one (time()) can trail by a tick, so
// a file changed a moment ago would otherwise look changed in the future.
[[nodiscard]] int64_t preciseNow();

// A file's last touch: the latest of its modification, status-change and access
// times that is not later than now; 0 when all three are later, or when the file
// occupies no blocks (evicted or empty).
[[nodiscard]] int64_t touchedOf(const platform::EntryStatus& st, int64_t now);

} // namespace core
