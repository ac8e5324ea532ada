// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/package.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Package types of macOS: applications and their plug-ins, document bundles of the
// Apple applications, libraries of the media applications, disk images and the
// developer tools' bundles.
constexpr std::array<std::string_view, 35> packageTypes = {
    "app",         "appex",         "aplibrary",  "band",           "bundle",        "component",
    "docset",      "dsym",          "fcpbundle",  "framework",      "imovielibrary", "kext",
    "key",         "logicx",        "mdimporter", "mlpackage",      "musiclibrary",  "numbers",
    "pages",       "photoslibrary", "playground", "playgroundbook", "plugin",        "prefpane",
    "qlgenerator", "rtfd",          "saver",      "scptd",          "sparsebundle",  "tvlibrary",
    "wdgt",        "xcarchive",     "xcodeproj",  "xcworkspace",    "xpc",
};

} // namespace

bool isPackageName(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return false;
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return std::find(packageTypes.begin(), packageTypes.end(), ext) != packageTypes.end();
}

namespace {

// The folder open at fd, named `name`: a package by its name or its Info.plist.
bool packageAt(int fd, std::string_view name) {
    if (isPackageName(name)) return true;
    struct stat st {};
    return fstatat(fd, "Contents/Info.plist", &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

bool isPackageFolder(const std::string& path) {
    // O_NOFOLLOW: a link to a folder is a link, never a package.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string_view name(path);
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    name = name.substr(name.rfind('/') + 1);
    const bool package = packageAt(fd, name);
    close(fd);
    return package;
}

std::optional<bool> isPackageFolderAt(int dirfd, const char* name) {
    const int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOTDIR || errno == ELOOP) return false;
        return std::nullopt;
    }
    const bool package = packageAt(fd, name);
    close(fd);
    return package;
}

} // namespace platform
