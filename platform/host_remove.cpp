// SPDX-License-Identifier: GPL-3.0-or-later
// Removal and emptying on this host. Both start from a folder opened once without
// following a link in any component of its path, and from there work only relative
// to open folder descriptors, never by a path looked up again: a folder on the way
// that someone swaps for a link, before or during the work, cannot turn it onto
// other files. Nothing below a folder of another file system is touched.
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/no_links.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

Error removalError(const std::string& path, int code) {
    return removalFailure(path, code);
}

Error openError(const std::string& path, int code) {
    return openFailure(path, code);
}

bool same(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

struct Name {
    std::string text;
    bool dir = false; // as the listing reported it; only a hint
};

// The names in the open folder, read in one go so no second descriptor stays open
// while the caller recurses. `error` is the listing's errno, 0 when it succeeded.
std::vector<Name> namesIn(int dirfd, int& error) {
    std::vector<Name> out;
    error = 0;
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

int removeEntry(int parent, const char* name, bool dirHint, dev_t device,
                std::atomic<int64_t>* removed);

struct Tally {
    int failed = 0;
    int first = 0; // the first failure's errno
};

// Removes everything inside the open folder. The walk goes on after a failure so
// that as much as possible is freed.
Tally removeInside(int dirfd, dev_t device, std::atomic<int64_t>* removed) {
    Tally t;
    const std::vector<Name> names = namesIn(dirfd, t.first);
    if (t.first) t.failed = 1;
    for (const Name& n : names) {
        const int e = removeEntry(dirfd, n.text.c_str(), n.dir, device, removed);
        if (!e) continue;
        ++t.failed;
        if (!t.first) t.first = e;
    }
    return t;
}

// Removes the entry `name` of the open folder `parent`, which lies on `device`;
// errno or 0.
//
// Why this cannot reach outside `parent`:
//  - unlinkat removes the directory entry itself and never follows a link, so a
//    link goes and its target stays; a file of another file system mounted here
//    cannot be unlinked at all (EBUSY).
//  - A folder is entered only through openat(O_NOFOLLOW | O_DIRECTORY) relative to
//    `parent`, which refuses a link swapped in for it, and only when the opened
//    folder is the one the status call just saw (device and inode). Everything
//    below is removed relative to that descriptor, so renaming or swapping folders
//    around it meanwhile changes nothing about what is removed.
//  - A folder on another device is a mount point: left alone with what it holds,
//    and counted as not removed (EXDEV).
//  - The folder's own entry goes only when the name still names the folder that was
//    emptied; a different folder put under the same name meanwhile stays (ESTALE).
//    Between that check and unlinkat(AT_REMOVEDIR) only an empty folder can take
//    its place, as rmdir removes nothing else (not a file, a link or a mount point).
int removeEntry(int parent, const char* name, bool dirHint, dev_t device,
                std::atomic<int64_t>* removed) {
    const auto gone = [removed] {
        if (removed) removed->fetch_add(1, std::memory_order_relaxed);
        return 0;
    };
    if (!dirHint) {
        if (unlinkat(parent, name, 0) == 0) return gone();
        // Linux answers EISDIR for a folder, POSIX allows EPERM.
        if (errno != EISDIR && errno != EPERM) return errno;
    }
    struct stat listed {};
    if (fstatat(parent, name, &listed, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISDIR(listed.st_mode)) return unlinkat(parent, name, 0) == 0 ? gone() : errno;
    if (listed.st_dev != device) return EXDEV;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // ENOTDIR: a link or a file took the folder's place since the status call.
    if (fd < 0) return errno == ENOTDIR || errno == ELOOP ? ESTALE : errno;
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int e = errno;
        close(fd);
        return e;
    }
    if (!same(opened, listed)) {
        close(fd);
        return ESTALE;
    }
    const Tally inside = removeInside(fd, device, removed);
    close(fd);
    if (inside.failed) return inside.first;
    struct stat now {};
    if (fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!same(now, opened)) return ESTALE;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? gone() : errno;
}

} // namespace

std::optional<FileID> HostSystem::fileID(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileID{uint64_t(st.st_dev), uint64_t(st.st_ino)};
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
    // The folder that holds the item is opened once, with no link followed on the
    // way to it, and the item is removed relative to it (removeEntry). O_PATH:
    // removing an entry needs write and search permission on the folder, not the
    // right to list it. The folder's device bounds the removal: an item mounted
    // from another file system stays.
    const int pfd = openFolderNoLinks(parent, O_PATH);
    if (pfd < 0) return removalError(path, errno);
    struct stat st {};
    int e =
        fstat(pfd, &st) == 0 ? removeEntry(pfd, name.c_str(), false, st.st_dev, nullptr) : errno;
    close(pfd);
    if (e) return removalError(path, e);
    return std::nullopt;
}

Result<int> HostSystem::emptyFolder(const std::string& dir, const std::optional<FileID>& judged,
                                    std::atomic<int64_t>* removed) {
    // The one lookup by path: no link is followed in any component, so the folder
    // opened is the one the path names through real folders only. It must be the
    // folder the caller judged; a folder renamed into its place since is not.
    const int fd = openFolderNoLinks(dir, O_RDONLY);
    if (fd < 0) return openError(dir, errno);
    struct stat st {};
    int e = fstat(fd, &st) != 0 ? errno : 0;
    if (!e && judged &&
        (uint64_t(st.st_dev) != judged->device || uint64_t(st.st_ino) != judged->inode))
        e = ESTALE;
    std::vector<Name> names;
    if (!e) names = namesIn(fd, e);
    if (e) {
        close(fd);
        return openError(dir, e);
    }
    // Each child is removed relative to the open folder and on its device only
    // (removeEntry); the folder itself stays.
    int failed = 0;
    for (const Name& n : names)
        if (removeEntry(fd, n.text.c_str(), n.dir, st.st_dev, removed)) ++failed;
    close(fd);
    return failed;
}

} // namespace platform
