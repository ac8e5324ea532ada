// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir.h"
#include "platform/no_links.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// openat2 is called through syscall(), so the kernel's request is spelled out here
// rather than taken from headers that older systems lack.
#ifndef SYS_openat2
#define SYS_openat2 437
#endif
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t resolveNoSymlinks = 0x04;   // RESOLVE_NO_SYMLINKS
constexpr uint64_t resolveNoMagiclinks = 0x02; // RESOLVE_NO_MAGICLINKS
constexpr uint64_t resolveNoXdev = 0x01;       // RESOLVE_NO_XDEV

long openat2(int dirfd, const char* path, int flags, uint64_t resolve) {
    OpenHow how{uint64_t(flags), 0, resolve};
    return syscall(SYS_openat2, dirfd, path, &how, sizeof how);
}

// Kernels before 5.6 do not know openat2; a seccomp filter may answer EPERM for it.
bool noOpenat2(int error) {
    return error == ENOSYS || error == EPERM;
}

// One step at a time, for kernels without openat2 (or where it is filtered).
int openByComponents(int dirfd, std::string_view rel) {
    int fd = dirfd;
    std::string name;
    while (!rel.empty()) {
        const size_t slash = rel.find('/');
        name.assign(rel.substr(0, slash));
        rel = slash == std::string_view::npos ? std::string_view{} : rel.substr(slash + 1);
        if (name.empty()) continue;
        const int next = openFolderAt(fd, name.c_str());
        if (fd != dirfd) close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd == dirfd ? fcntl(dirfd, F_DUPFD_CLOEXEC, 0) : fd;
}

// openat2 resolves the whole relative path in the kernel and refuses a link at any
// step; a path longer than PATH_MAX is opened in pieces.
int openChunk(int dirfd, const std::string& rel) {
    const long fd = openat2(dirfd, rel.c_str(), folderFlags | O_NOFOLLOW,
                            resolveNoSymlinks | resolveNoMagiclinks);
    if (fd >= 0) return int(fd);
    if (noOpenat2(errno)) return openByComponents(dirfd, rel);
    return -1;
}

// The folder `name` inside the open folder `at`, opened as itself (O_PATH |
// O_NOFOLLOW), so a link is recognised by its type instead of being entered; -1
// with ELOOP for a link, ENOTDIR for anything else that is no folder.
int stepNoLink(int at, const char* name) {
    const int fd = openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    const int error = fstat(fd, &st) != 0    ? errno
                      : S_ISLNK(st.st_mode)  ? ELOOP
                      : !S_ISDIR(st.st_mode) ? ENOTDIR
                                             : 0;
    if (!error) return fd;
    close(fd);
    errno = error;
    return -1;
}

// The component-by-component form of openFolderNoLinks. The folders on the way are
// opened O_PATH: going through them needs search permission only.
int openNoLinksByComponents(const std::string& path, int flags) {
    int fd = open(!path.empty() && path[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string_view rest = path;
    std::string name;
    while (fd >= 0) {
        while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
        if (rest.empty()) break;
        const size_t slash = rest.find('/');
        name.assign(rest.substr(0, slash));
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        const int next = stepNoLink(fd, name.c_str());
        const int error = errno;
        close(fd);
        errno = error;
        fd = next;
    }
    if (fd < 0 || (flags & O_PATH) != 0) return fd;
    // "." of the folder reached is that folder itself, never a link.
    const int opened = openat(fd, ".", flags | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    close(fd);
    errno = error;
    return opened;
}

} // namespace

static_assert(DT_DIR == 4 && DT_REG == 8 && DT_UNKNOWN == 0);

DirReader::DirReader(size_t bufferBytes) : size_(bufferBytes) {}

void DirReader::start(int fd) {
    // Made on first use, by the thread that reads, and zero-filled, slack included, so
    // that a word read past a name's end reads set bytes.
    if (!buf_) buf_.reset(new char[size_ + slack]());
    fd_ = fd;
    pos_ = end_ = 0;
}

bool DirReader::fill() {
    if (fd_ < 0) return false;
    const long n = syscall(SYS_getdents64, fd_, buf_.get(), size_);
    if (n <= 0) {
        fd_ = -1;
        return false;
    }
    pos_ = 0;
    end_ = size_t(n);
    return true;
}

int openFolder(const std::string& path) {
    return open(path.c_str(), folderFlags);
}

int openFolderAt(int dirfd, const char* name) {
    return openat(dirfd, name, folderFlags | O_NOFOLLOW);
}

int openFolderBelow(int dirfd, std::string_view relPath) {
    int fd = dirfd;
    std::string chunk;
    while (!relPath.empty()) {
        // Cut at a slash so that no piece reaches PATH_MAX.
        size_t cut = relPath.size();
        if (cut >= PATH_MAX) {
            cut = relPath.rfind('/', PATH_MAX - 1);
            if (cut == std::string_view::npos || cut == 0) {
                if (fd != dirfd) close(fd);
                errno = ENAMETOOLONG;
                return -1;
            }
        }
        chunk.assign(relPath.substr(0, cut));
        relPath = relPath.substr(std::min(relPath.size(), cut + 1));
        const int next = openChunk(fd, chunk);
        if (fd != dirfd) close(fd);
        if (next < 0) return -1;
        fd = next;
    }
    return fd == dirfd ? fcntl(dirfd, F_DUPFD_CLOEXEC, 0) : fd;
}

int openFolderNoLinks(const std::string& path, int flags) {
    // openat2 refuses a link at any step of the whole path in the kernel, in one
    // call, the last step included (ELOOP); an absolute path is resolved from "/"
    // whatever dirfd is. No O_NOFOLLOW: with it a final link answers ENOTDIR, as if
    // it were a file.
    const long fd = openat2(AT_FDCWD, path.c_str(), flags | O_DIRECTORY | O_CLOEXEC,
                            resolveNoSymlinks | resolveNoMagiclinks);
    if (fd >= 0) return int(fd);
    if (noOpenat2(errno) || errno == ENAMETOOLONG) return openNoLinksByComponents(path, flags);
    return -1;
}

int openFolderInMount(int dirfd, const char* name) {
    // RESOLVE_NO_XDEV refuses to step onto a mount point in the kernel, a bind mount
    // of the same file system too, which a device comparison cannot see.
    const long fd = openat2(dirfd, name, folderFlags | O_NOFOLLOW,
                            resolveNoSymlinks | resolveNoMagiclinks | resolveNoXdev);
    if (fd >= 0) return int(fd);
    if (!noOpenat2(errno)) return -1;
    // Without openat2: opened as itself, then its mount compared with the parent's.
    const int opened = openFolderAt(dirfd, name);
    if (opened < 0) return -1;
    const uint64_t here = mountOf(opened);
    if (here != 0 && here == mountOf(dirfd)) return opened;
    // No identifier to compare: the device must at least be the parent's.
    struct stat a {
    }, b{};
    if (here == 0 && fstat(opened, &a) == 0 && fstat(dirfd, &b) == 0 && a.st_dev == b.st_dev)
        return opened;
    close(opened);
    errno = EXDEV;
    return -1;
}

uint64_t mountOf(int fd) {
    // statx knows the mount since Linux 5.8; before that /proc tells it per descriptor.
    // glibc's struct statx may predate the field: the kernel puts it at byte 0x90.
    struct statx sx {};
    static_assert(sizeof sx == 256);
    if (statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &sx) == 0 &&
        (sx.stx_mask & STATX_MNT_ID) != 0) {
        uint64_t id = 0;
        std::memcpy(&id, reinterpret_cast<const char*>(&sx) + 0x90, sizeof id);
        return id;
    }
    const std::string info = "/proc/self/fdinfo/" + std::to_string(fd);
    const int in = open(info.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return 0;
    char buf[1024];
    const ssize_t n = read(in, buf, sizeof buf - 1);
    close(in);
    if (n <= 0) return 0;
    buf[n] = 0;
    const char* at = std::strstr(buf, "mnt_id:");
    return at ? std::strtoull(at + 7, nullptr, 10) : 0;
}

int appendEntries(int fd, std::string& records) {
    thread_local DirReader reader(64 * 1024);
    reader.start(fd);
    DirEntry e;
    errno = 0;
    while (reader.next(e)) {
        records += e.type == EntryType::folder    ? entryFolder
                   : e.type == EntryType::unknown ? entryUnknown
                                                  : entryOther;
        records.append(e.name, e.length + 1);
    }
    return errno;
}

void closeFolder(int fd) {
    if (fd >= 0) close(fd);
}

bool statusAt(int dirfd, const char* name, EntryStatus& out) {
    struct stat st;
    if (fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    out.type = S_ISDIR(st.st_mode)   ? EntryType::folder
               : S_ISREG(st.st_mode) ? EntryType::file
                                     : EntryType::other;
    out.blocks = int64_t(st.st_blocks);
    out.size = int64_t(st.st_size);
    out.accessed = int64_t(st.st_atime);
    out.modified = int64_t(st.st_mtime);
    out.changed = int64_t(st.st_ctime);
    return true;
}

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? unsigned(n) : 1;
}

int descriptorLimit() {
    rlimit rl{};
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || rl.rlim_cur > INT_MAX)
        return INT_MAX;
    return int(rl.rlim_cur);
}

} // namespace platform
