// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a folder by path without following any link on the way.

#include <string>

namespace platform {

// Opens the folder at `path` without following a link in any of its components,
// the first one included: a link anywhere on the way fails with ELOOP, a component
// that is not a folder with ENOTDIR. A relative path starts at the working folder.
// `flags` is O_RDONLY to list the folder or O_PATH to work relative to it only.
// -1 with errno on failure.
[[nodiscard]] int openFolderNoLinks(const std::string& path, int flags);

} // namespace platform
