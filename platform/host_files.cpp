// Listing, removal, packages and dates on this host.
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

namespace {

Error removalError(const std::string& path, int code) {
    return Error{"NSPOSIXErrorDomain", code,
                 "“" + std::string(lastComponent(path)) +
                     "” couldn’t be removed: " + std::strerror(code) + ".",
                 nullptr};
}

struct Name {
    std::string text;
    bool dir = false; // as the listing reported it; only a hint
};

// The names in the open folder, read in one go so no second descriptor stays open
// while the caller recurses. `error` is the listing's errno, 0 when it succeeded.
std::vector<Name> namesIn(int dirfd, int& error) {
    std::vector<Name> out;
    const int dup = fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) {
        error = errno;
        return out;
    }
    DIR* d = fdopendir(dup);
    if (!d) {
        error = errno;
        close(dup);
        return out;
    }
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            out.push_back({e->d_name, e->d_type == DT_DIR});
        errno = 0;
    }
    error = errno;
    closedir(d);
    return out;
}

int removeEntry(int parent, const char* name, bool dirHint);

// Removes everything inside the open folder; the first failure's errno, or 0.
// The walk goes on after a failure so that as much as possible is freed.
int removeInside(int dirfd) {
    int first = 0;
    const std::vector<Name> names = namesIn(dirfd, first);
    for (const Name& n : names) {
        const int e = removeEntry(dirfd, n.text.c_str(), n.dir);
        if (e && !first) first = e;
    }
    return first;
}

// Removes the entry `name` of the open folder `parent`; errno or 0.
//
// Why this cannot reach outside `parent`: unlinkat removes the directory entry
// itself and never follows a link, so a link goes and its target stays. A folder is
// entered only through openat(O_NOFOLLOW | O_DIRECTORY) relative to `parent`, which
// refuses a link swapped in for it since it was listed; everything below is then
// removed relative to that descriptor. Before the emptied folder's own entry goes,
// its identity is compared with what was opened, so a different folder put under
// the same name meanwhile is left alone.
int removeEntry(int parent, const char* name, bool dirHint) {
    if (!dirHint) {
        if (unlinkat(parent, name, 0) == 0) return 0;
        // Linux answers EISDIR for a folder, POSIX allows EPERM.
        if (errno != EISDIR && errno != EPERM) return errno;
    }
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        // No longer a folder (a link or a file now): that entry itself goes.
        if (e == ELOOP || e == ENOTDIR) return unlinkat(parent, name, 0) == 0 ? 0 : errno;
        return e;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    const int inside = removeInside(fd);
    close(fd);
    if (inside) return inside;
    struct stat now {};
    if (fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (now.st_dev != opened.st_dev || now.st_ino != opened.st_ino) return ESTALE;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

} // namespace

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

std::optional<Error> HostSystem::remove(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : p.substr(0, slash);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return removalError(path, EINVAL);
    // The folders above the item are found as any path is; from the item down
    // removeEntry follows no link (see there).
    // O_PATH: removing an entry needs write and search permission on the parent,
    // not the right to list it.
    const int pfd = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (pfd < 0) return removalError(path, errno);
    const int e = removeEntry(pfd, name.c_str(), false);
    close(pfd);
    if (e) return removalError(path, e);
    return std::nullopt;
}

bool HostSystem::canOpenDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    closedir(d);
    return true;
}

} // namespace platform
