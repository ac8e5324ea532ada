// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The host's rule for packages: folders the Finder shows as one item.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Whether a file name carries the extension of a package type (compared in lower case).
bool isPackageName(std::string_view name);

// A folder (not a link to one) whose name has a package extension or that holds
// "Contents/Info.plist".
bool isPackageFolder(const std::string& path);
// The same for the entry `name` of the folder open at dirfd: nothing when there is no
// such entry, false when it is no folder (a link included).
std::optional<bool> isPackageFolderAt(int dirfd, const char* name);

} // namespace platform
