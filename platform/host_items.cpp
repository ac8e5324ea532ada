// SPDX-License-Identifier: GPL-3.0-or-later
// iCloud item state, eviction and open files on this host. The host has no iCloud
// file provider, so item requests answer as for an ordinary local file.
#include "platform/host.h"
#include "platform/package.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

ObjectRuntime& processRuntime() {
    static EmptyRuntime runtime;
    return runtime;
}

ObjectRuntime& HostSystem::runtime() {
    return processRuntime();
}

ItemStatus HostSystem::itemStatus(const std::string& path) {
    // Nothing is cached here, so every request is fresh.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return {};
    ItemStatus s;
    s.isPackage = S_ISDIR(st.st_mode) && isPackageFolder(path);
    return s;
}

AttrProbe HostSystem::probeAttribute(const std::string& path, const std::string& name) {
    // Linux attributes live in namespaces; ours are the user's.
    const std::string linuxName = "user." + name;
    if (lgetxattr(path.c_str(), linuxName.c_str(), nullptr, 0) >= 0) return AttrProbe::present;
    return errno == ENODATA ? AttrProbe::missing : AttrProbe::failed;
}

ItemStatus HostSystem::itemStatusAt(int dirfd, const char* name, const std::string& path,
                                    bool folder) {
    if (dirfd < 0) return itemStatus(path);
    // The walk has just read a file's type, and only a folder can be a package: a file's
    // request needs no second status call. A folder is opened as itself, never a link.
    if (!folder) return {false, std::nullopt, std::nullopt};
    return {isPackageFolderAt(dirfd, name), std::nullopt, std::nullopt};
}

namespace {

// getxattrat (Linux 6.13) reads an attribute relative to a folder's descriptor.
#ifndef SYS_getxattrat
#define SYS_getxattrat 464
#endif
struct XattrArgs {
    uint64_t value;
    uint32_t size;
    uint32_t flags;
};
std::atomic<bool> noGetxattrat{false};

} // namespace

AttrProbe HostSystem::probeAttributeAt(int dirfd, const char* name, const std::string& path,
                                       const std::string& attr) {
    if (dirfd >= 0 && !noGetxattrat.load(std::memory_order_relaxed)) {
        const std::string linuxName = "user." + attr;
        XattrArgs args{0, 0, 0};
        if (syscall(SYS_getxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW, linuxName.c_str(), &args,
                    sizeof args) >= 0)
            return AttrProbe::present;
        if (errno == ENODATA) return AttrProbe::missing;
        // Older kernels, or a filter that refuses the call: by path from now on.
        if (errno != ENOSYS && errno != EPERM) return AttrProbe::failed;
        noGetxattrat.store(true, std::memory_order_relaxed);
    }
    return probeAttribute(path, attr);
}

std::optional<Error> HostSystem::evictUbiquitousItem(const std::string&) {
    return Error{"NSCocoaErrorDomain", 4, "The item is not managed by iCloud.", nullptr};
}

namespace {

bool isNumber(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// Whether some descriptor in the open fd folder resolves to the given file.
bool holds(int fdDir, dev_t dev, ino_t ino) {
    DIR* dir = fdopendir(fdDir);
    if (!dir) {
        close(fdDir);
        return false;
    }
    bool found = false;
    while (dirent* e = readdir(dir)) {
        if (!isNumber(e->d_name)) continue;
        struct stat st {};
        // Following the descriptor's link reaches the open file itself.
        if (fstatat(dirfd(dir), e->d_name, &st, 0) == 0 && st.st_dev == dev && st.st_ino == ino) {
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

// Whether one line of /proc/PID/maps ("start-end perms offset MAJ:MIN inode path")
// maps the given file.
bool mapsFile(const char* line, const char* end, dev_t dev, ino_t ino) {
    const char* p = line;
    for (int field = 0; field < 3; ++field) {
        p = static_cast<const char*>(std::memchr(p, ' ', size_t(end - p)));
        if (!p) return false;
        ++p;
    }
    char* next = nullptr;
    const unsigned long major = std::strtoul(p, &next, 16);
    if (next >= end || *next != ':') return false;
    const unsigned long minor = std::strtoul(next + 1, &next, 16);
    if (next >= end || *next != ' ') return false;
    const unsigned long long inode = std::strtoull(next + 1, &next, 10);
    return inode != 0 && inode == ino && makedev(major, minor) == dev;
}

// Whether the process maps the file: a mapping outlives the descriptor it was made
// from, so a file can be in use with no descriptor left.
bool maps(int mapsFd, dev_t dev, ino_t ino) {
    constexpr size_t size = 64 * 1024;
    static thread_local std::unique_ptr<char[]> buf(new char[size + 1]);
    size_t kept = 0; // the start of a line that the last read cut off
    bool found = false;
    ssize_t n = 0;
    while (!found && (n = read(mapsFd, buf.get() + kept, size - kept)) > 0) {
        const char* line = buf.get();
        const char* end = buf.get() + kept + size_t(n);
        while (!found) {
            const char* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
            if (!nl) break;
            found = mapsFile(line, nl, dev, ino);
            line = nl + 1;
        }
        kept = size_t(end - line);
        // A line longer than the buffer (a path of many kilobytes) is dropped.
        if (kept == size) kept = 0;
        std::memmove(buf.get(), line, kept);
    }
    close(mapsFd);
    return found;
}

// A lease break (another process opening a file while we hold its lease for a moment)
// raises SIGIO, whose default action ends the process; we release at once anyway.
void survive(int) {}
void keepLeaseBreaksHarmless() {
    static const bool installed = [] {
        struct sigaction old {};
        if (sigaction(SIGIO, nullptr, &old) != 0) return false;
        // Someone else's handler, or an ignored signal, is left as it is.
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) return true;
        struct sigaction sa {};
        sa.sa_handler = survive;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        return sigaction(SIGIO, &sa, nullptr) == 0;
    }();
    (void)installed;
}

} // namespace

int openCountByProcesses(const std::string& path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return 0;
    const int procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (procFd < 0) return 0;
    DIR* proc = fdopendir(procFd);
    if (!proc) {
        close(procFd);
        return 0;
    }
    int count = 0;
    while (dirent* e = readdir(proc)) {
        if (!isNumber(e->d_name)) continue;
        const std::string pid = e->d_name;
        // A process that ends meanwhile, or whose descriptors we may not read, holds nothing.
        const int fdDir =
            openat(dirfd(proc), (pid + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir >= 0 && holds(fdDir, target.st_dev, target.st_ino)) {
            ++count;
            continue;
        }
        const int mapsFd = openat(dirfd(proc), (pid + "/maps").c_str(), O_RDONLY | O_CLOEXEC);
        if (mapsFd >= 0 && maps(mapsFd, target.st_dev, target.st_ino)) ++count;
    }
    closedir(proc);
    return count;
}

int HostSystem::openCount(const std::string& path) {
    // A write lease is granted only while no other descriptor or memory mapping, in any
    // process, holds the file: one call answers for every process at once. Our own
    // descriptor is the only one allowed; the caller holds none of its own.
    keepLeaseBreaksHarmless();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Our open would break another process's lease, which that process holds on a
        // descriptor of its own.
        if (errno == EWOULDBLOCK) return 1;
        return openCountByProcesses(path);
    }
    int answer = -1;
    if (fcntl(fd, F_SETLEASE, F_WRLCK) == 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        answer = 0;
    } else if (errno == EAGAIN) {
        answer = 1;
    }
    close(fd);
    // No lease to be had (not the owner and no CAP_LEASE, or a file system without
    // leases): ask every process we may look into.
    return answer >= 0 ? answer : openCountByProcesses(path);
}

} // namespace platform
