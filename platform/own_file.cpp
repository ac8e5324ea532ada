// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/own_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// 0, or the errno value of the write that failed (EIO when the system gave none).
int writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        data.remove_prefix(size_t(n));
    }
    return 0;
}

} // namespace

int makeFolders(const std::string& path, mode_t mode) {
    int failed = 0;
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        if (mkdir(path.substr(0, i).c_str(), mode) != 0 && errno != EEXIST) failed = errno;
    }
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    return failed ? failed : errno;
}

int replaceFile(const std::string& path, std::string_view data, mode_t mode) {
    const std::string folder = folderOf(path);
    const std::string tmp = path + tempMark + std::to_string(getpid());
    // The content goes to a file without a name (O_TMPFILE) and gets its temporary
    // name only once it is complete and on disk; a writer killed before that leaves
    // nothing behind, and one killed after it leaves a name the next writer of the
    // same file can recognise by its mark.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    const bool unnamed = fd >= 0;
    // O_EXCL | O_NOFOLLOW: the temporary name is ours alone, never something already there.
    if (!unnamed)
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return errno;
    int failed = writeAll(fd, data);
    if (!failed && fsync(fd) != 0) failed = errno;
    if (!failed && unnamed) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        unlink(tmp.c_str()); // a stale name of an earlier writer with this pid
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) != 0)
            failed = errno;
    }
    if (close(fd) != 0 && !failed) failed = errno;
    // rename replaces the name in the folder: whatever stood there, a link included,
    // is replaced and nothing it points to is written.
    if (!failed && std::rename(tmp.c_str(), path.c_str()) != 0) failed = errno;
    // Only the temporary name made above, beside path, is removed.
    if (failed) {
        unlink(tmp.c_str());
        return failed;
    }
    // The rename itself reaches the disk with the folder.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return 0;
}

} // namespace platform
