#pragma once
// What this host counts as a package: a folder the Mac shows as one document.

#include <string>

namespace platform {

// True when path is a folder (not a link) whose lower-case extension is a macOS
// package type, or one that holds "Contents/Info.plist".
bool isPackageFolder(const std::string& path);

} // namespace platform
