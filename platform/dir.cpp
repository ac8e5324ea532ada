#include "platform/dir.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The record getdents64 fills; glibc's dirent64 has the same layout but is not
// guaranteed to, so the kernel's is spelled out.
struct KernelDirent {
    uint64_t ino;
    int64_t off;
    unsigned short reclen;
    unsigned char type;
    char name[1];
};

EntryType typeOf(unsigned char d) {
    switch (d) {
    case DT_DIR:
        return EntryType::folder;
    case DT_REG:
        return EntryType::file;
    case DT_UNKNOWN:
        return EntryType::unknown;
    default:
        return EntryType::other;
    }
}

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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
    open_how how{};
    how.flags = folderFlags | O_NOFOLLOW;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    if (errno == ENOSYS || errno == EPERM) return openByComponents(dirfd, rel);
    return -1;
}

} // namespace

DirReader::DirReader(size_t bufferBytes) : buf_(new char[bufferBytes]), size_(bufferBytes) {}

void DirReader::start(int fd) {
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

bool DirReader::next(DirEntry& out) {
    for (;;) {
        if (pos_ >= end_ && !fill()) return false;
        auto* d = reinterpret_cast<KernelDirent*>(buf_.get() + pos_);
        pos_ += d->reclen;
        const char* n = d->name;
        if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
        out.name = n;
        out.length = std::strlen(n);
        out.type = typeOf(d->type);
        return true;
    }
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
