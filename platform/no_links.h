// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a folder by path without following any link on the way.

#include <cstdint>
#include <string>

namespace platform {

// Opens the folder at `path` without following a link in any of its components,
// the first one included: a link anywhere on the way fails with ELOOP, a component
// that is not a folder with ENOTDIR. A relative path starts at the working folder.
// `flags` is O_RDONLY to list the folder or O_PATH to work relative to it only.
// -1 with errno on failure.
[[nodiscard]] int openFolderNoLinks(const std::string& path, int flags);

// Opens the folder `name` inside the folder open at dirfd for listing without
// following a link and without entering a mount point, whether of another file
// system or a bind mount of the same one. -1 with ELOOP or ENOTDIR for a link or
// something that is no folder, EXDEV for a mount point.
[[nodiscard]] int openFolderInMount(int dirfd, const char* name);
// The identifier of the mount that holds the open file or folder (as the mount
// table numbers them); 0 when the kernel tells none.
[[nodiscard]] uint64_t mountOf(int fd);
// Appends every entry of the folder open at fd but "." and "..", each as its type
// in one byte (entryFolder, entryOther, or entryUnknown when the file system does
// not say), its name and a NUL. 0, or the listing's errno.
inline constexpr char entryFolder = 'd', entryOther = 'o', entryUnknown = 'u';
[[nodiscard]] int appendEntries(int fd, std::string& records);

} // namespace platform
