// Listing, removal, the Trash, packages and dates on this host.
#include "platform/host.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace platform {

std::optional<bool> HostSystem::isPackage(const std::string&) { return std::nullopt; }

std::optional<bool> HostSystem::isSymbolicLink(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return S_ISLNK(st.st_mode);
}

ItemDates HostSystem::dates(const std::string&) { return {}; }

bool HostSystem::isUbiquitousItem(const std::string&) { return false; }

std::string HostSystem::resolvedPath(const std::string& path) {
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf)) return buf;
    return path;
}

bool HostSystem::exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::vector<DirEntry> HostSystem::contents(const std::string&) { return {}; }

std::optional<Error> HostSystem::remove(const std::string&) {
    return Error{"NSCocoaErrorDomain", 513, "Removal is not available.", nullptr};
}

Result<std::string> HostSystem::trash(const std::string&) {
    return {std::nullopt, Error{"NSCocoaErrorDomain", 513, "The Trash is not available.", nullptr}};
}

std::string HostSystem::trashFolder() { return {}; }

std::optional<std::time_t> HostSystem::lastUsedDate(const std::string&) { return std::nullopt; }

bool HostSystem::canOpenDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    closedir(d);
    return true;
}

} // namespace platform
