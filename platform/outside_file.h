// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading files that other programs (or anyone who can write there) put in place:
// property lists, the recently-used list, desktop entries.

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Caps of the files read from outside.
inline constexpr size_t plistCap = size_t(16) << 20;
inline constexpr size_t recentlyUsedCap = size_t(64) << 20;
inline constexpr size_t desktopEntryCap = size_t(1) << 20;

// The whole content of the regular file at path (a final link is followed) when it
// holds at most `cap` bytes; nothing when it is anything else (a folder, a pipe, a
// device, a link to one), larger, or cannot be read. Never waits for a writer and
// never throws.
std::optional<std::string> readOutsideFile(const std::string& path, size_t cap);

} // namespace platform
