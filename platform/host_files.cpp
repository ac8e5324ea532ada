// SPDX-License-Identifier: GPL-3.0-or-later
// Listing, packages and dates on this host.
#include "platform/host.h"
#include "platform/package.h"
#include "platform/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::optional<bool> HostSystem::isPackage(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISDIR(st.st_mode) && isPackageFolder(path);
}

std::optional<bool> HostSystem::isSymbolicLink(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISLNK(st.st_mode);
}

ItemDates HostSystem::dates(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    // The host records no date added; the status change is set when an item is
    // moved in, which is the nearest.
    return {st.st_mtime, st.st_ctime};
}

bool HostSystem::isUbiquitousItem(const std::string&) {
    return false;
}

std::string HostSystem::resolvedPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    // Resolve the part that exists and keep the missing rest as written. Only a
    // component that is not there at all is kept; a dangling link stops this, so
    // no link is ever left unresolved inside the answer.
    std::string head = path;
    std::string tail;
    struct stat st {};
    while (lstat(head.c_str(), &st) != 0 && errno == ENOENT) {
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0) return path;
        tail = head.substr(slash) + tail;
        head.resize(slash);
        if (realpath(head.c_str(), buf)) return (std::string(buf) == "/" ? "" : buf) + tail;
    }
    return path;
}

bool HostSystem::exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<DirEntry> HostSystem::contents(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (!d) return {};
    const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
    std::vector<DirEntry> out;
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            bool isDir = e->d_type == DT_DIR;
            if (e->d_type == DT_UNKNOWN) {
                struct stat st {};
                isDir = fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        S_ISDIR(st.st_mode);
            }
            out.push_back({base + e->d_name, isDir});
        }
        errno = 0;
    }
    const bool failed = errno != 0;
    closedir(d);
    if (failed) return {};
    return out;
}

bool HostSystem::canOpenDir(const std::string& path) {
    return openDirError(path) == 0;
}

int HostSystem::openDirError(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return errno != 0 ? errno : EIO;
    closedir(d);
    return 0;
}

} // namespace platform
