// iCloud item state, eviction and open files on this host. The host has no iCloud
// file provider, so item requests answer as for an ordinary local file.
#include "platform/host.h"
#include "platform/package.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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

} // namespace

int HostSystem::openCount(const std::string& path) {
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
        const std::string fdPath = std::string(e->d_name) + "/fd";
        // A process that ends meanwhile, or whose descriptors we may not read, holds nothing.
        const int fdDir = openat(dirfd(proc), fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fdDir >= 0 && holds(fdDir, target.st_dev, target.st_ino)) ++count;
    }
    closedir(proc);
    return count;
}

} // namespace platform
