// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Files and folders the program writes itself (its settings, its login item, the
// self-check's scratch folders). Paths are bytes and go to the system as they are.

#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// What a temporary file's name adds to the name of the file it will replace
// (followed by the writer's process id).
inline constexpr const char* tempMark = ".tmp.";

// mkdir -p: makes path and every missing folder above it, the ones it makes with mode
// (less the umask). 0 when path is a folder afterwards, else why it is not (an errno
// value: ENOTDIR when something else stands there).
[[nodiscard]] int makeFolders(const std::string& path, mode_t mode = 0700);

// Replaces the file at path with data, so that a reader sees the old content or the
// new one, never part of either, and no temporary file is left behind even when the
// writer is killed: the data is written to an unnamed file in path's folder, synced,
// named path + tempMark + pid only once complete, and renamed over path at once. Where
// the file system has no unnamed files a named temporary file is the fallback. A link
// at path is replaced as a link; its target is never written. The file gets mode (less
// the umask). 0 on success, else the errno value of the step that failed.
[[nodiscard]] int replaceFile(const std::string& path, std::string_view data, mode_t mode);

} // namespace platform
