// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Folder descriptors for walks: opens that never follow a link below the starting
// folder, and the limits a walk sizes its threads and kept descriptors by. Apart from
// dir.h, whose entry type clashes with the one of system.h, so that code working
// through System can open folders too.

#include <string>
#include <string_view>

namespace platform {

// Opens a folder for listing, following links on the way; -1 on failure.
[[nodiscard]] int openFolder(const std::string& path);
// Opens the folder `name` inside the folder open at dirfd; a link is never followed
// (O_NOFOLLOW | O_DIRECTORY). -1 on failure.
[[nodiscard]] int openFolderAt(int dirfd, const char* name);
// Opens the folder at relPath (components separated by '/') below the folder open at
// dirfd, failing rather than following a link at any step. -1 on failure.
[[nodiscard]] int openFolderBelow(int dirfd, std::string_view relPath);
void closeFolder(int fd);

// The processors this process may run on (its affinity), at least 1.
[[nodiscard]] unsigned usableProcessors();
// The soft limit of open descriptors of this process.
[[nodiscard]] int descriptorLimit();

} // namespace platform
