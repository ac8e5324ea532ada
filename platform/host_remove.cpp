// SPDX-License-Identifier: GPL-3.0-or-later
// Removal and emptying on this host. Both start from a folder opened once without
// following a link in any component of its path, and from there work only relative
// to open folder descriptors, never by a path looked up again: a folder on the way
// that someone swaps for a link, before or during the work, cannot turn it onto
// other files. Nothing below a mount point is touched, whether of another file
// system or a bind mount of the same one.
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/no_links.h"
#include "platform/path.h"

#include <cerrno>
#include <cstring>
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

// Folders kept open on the way down; deeper ones close their ancestors' descriptors
// and reopen them through ".." on the way back up, so any depth costs this many.
constexpr size_t openFolders = 48;

// One folder being emptied: its descriptor (-1 while closed to bound the number
// open), its identity, its name in the folder above, and its entries read in one
// go as (type byte, name, NUL) records, so no listing stays open meanwhile.
struct Frame {
    int fd = -1;
    struct stat st {};
    std::string name;
    std::string entries;
    size_t next = 0;
    int failed = 0;
    int first = 0; // the first failure's errno
    void fail(int e) {
        ++failed;
        if (!first) first = e;
    }
};

// Reads every entry of the frame's folder; a failed listing counts as a failure.
void list(Frame& f) {
    if (const int e = appendEntries(f.fd, f.entries)) f.fail(e);
}

// Removes the entries listed in `top` relative to its open folder, folders with
// everything inside, depth-first without recursion; top.failed ends as the count of
// those entries not removed.
//
// Why this cannot reach outside `top`:
//  - unlinkat removes the directory entry itself and never follows a link, so a
//    link goes and its target stays; a file mounted here cannot be unlinked (EBUSY).
//  - A folder is entered only through openFolderInMount relative to the open folder
//    above it, which refuses a link swapped in for it and refuses a mount point, of
//    another file system or a bind mount of the same one: a mount inside is left
//    alone with what it holds and counted as not removed (EXDEV). Everything below
//    is removed relative to that descriptor, so renaming or swapping folders around
//    it meanwhile changes nothing about what is removed.
//  - A folder whose descriptor was closed is reopened as ".." of its child and
//    taken only when it is the same folder (device and inode); a folder moved away
//    meanwhile ends the walk below it, with nothing more removed there.
//  - A folder's own entry goes only when the name still names the folder that was
//    emptied; a different folder put under the same name meanwhile stays (ESTALE).
//    Between that check and unlinkat(AT_REMOVEDIR) only an empty folder can take
//    its place, as rmdir removes nothing else (not a file, a link or a mount point).
void removeListed(Frame& top, std::atomic<int64_t>* removed) {
    const auto gone = [removed] {
        if (removed) removed->fetch_add(1, std::memory_order_relaxed);
    };
    std::vector<Frame> stack;
    stack.push_back(std::move(top));
    size_t lowestOpen = 1; // frames below this index (but the first) are closed
    bool lost = false;     // a closed folder could not be reopened as itself
    while (true) {
        Frame& f = stack.back();
        if (!lost && f.next < f.entries.size()) {
            const char type = f.entries[f.next];
            const char* name = f.entries.data() + f.next + 1;
            f.next += 2 + std::strlen(name);
            if (type != entryFolder) {
                if (unlinkat(f.fd, name, 0) == 0) {
                    gone();
                    continue;
                }
                // Linux answers EISDIR for a folder, POSIX allows EPERM.
                if (errno != EISDIR && errno != EPERM) {
                    f.fail(errno);
                    continue;
                }
            }
            const int fd = openFolderInMount(f.fd, name);
            if (fd < 0) {
                // A link or a file in the folder's place goes as itself; a mount
                // point stays.
                const int e = errno;
                if ((e == ELOOP || e == ENOTDIR) && unlinkat(f.fd, name, 0) == 0) {
                    gone();
                    continue;
                }
                f.fail(e == ENOTDIR || e == ELOOP ? ESTALE : e);
                continue;
            }
            Frame child;
            child.fd = fd;
            child.name = name;
            if (fstat(fd, &child.st) != 0) {
                f.fail(errno);
                close(fd);
                continue;
            }
            list(child);
            stack.push_back(std::move(child));
            if (stack.size() - lowestOpen > openFolders) {
                close(stack[lowestOpen].fd);
                stack[lowestOpen++].fd = -1;
            }
            continue;
        }
        if (stack.size() == 1) break;
        Frame done = std::move(stack.back());
        stack.pop_back();
        Frame& parent = stack.back();
        if (parent.fd < 0 && !lost) {
            const int up = openat(done.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st {};
            if (up >= 0 && fstat(up, &st) == 0 && same(st, parent.st)) {
                parent.fd = up;
                lowestOpen = stack.size() - 1;
            } else {
                if (up >= 0) close(up);
                lost = true;
            }
        }
        if (done.fd >= 0) close(done.fd);
        if (lost) {
            // Nothing more is removed below the folder that moved away.
            if (parent.fd >= 0) {
                parent.fail(ESTALE);
                lost = false;
                if (stack.size() == 1) lowestOpen = 1;
            }
            continue;
        }
        if (done.failed) {
            parent.fail(done.first);
            continue;
        }
        struct stat now {};
        if (fstatat(parent.fd, done.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0)
            parent.fail(errno);
        else if (!same(now, done.st))
            parent.fail(ESTALE);
        else if (unlinkat(parent.fd, done.name.c_str(), AT_REMOVEDIR) != 0)
            parent.fail(errno);
        else
            gone();
    }
    top = std::move(stack.front());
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
    Frame top;
    top.fd = openFolderNoLinks(parent, O_PATH);
    if (top.fd < 0) return removalError(path, errno);
    top.entries += entryUnknown;
    top.entries.append(name.c_str(), name.size() + 1);
    removeListed(top, nullptr);
    close(top.fd);
    if (top.failed) return removalError(path, top.first);
    return std::nullopt;
}

Result<int> HostSystem::emptyFolder(const std::string& dir, const std::optional<FileID>& judged,
                                    std::atomic<int64_t>* removed) {
    // The one lookup by path: no link is followed in any component, so the folder
    // opened is the one the path names through real folders only. It must be the
    // folder the caller judged; a folder renamed into its place since is not.
    Frame top;
    top.fd = openFolderNoLinks(dir, O_RDONLY);
    if (top.fd < 0) return openError(dir, errno);
    int e = fstat(top.fd, &top.st) != 0 ? errno : 0;
    if (!e && judged &&
        (uint64_t(top.st.st_dev) != judged->device || uint64_t(top.st.st_ino) != judged->inode))
        e = ESTALE;
    if (!e) {
        list(top);
        e = top.first;
    }
    if (e) {
        close(top.fd);
        return openError(dir, e);
    }
    // Each child is removed relative to the open folder and within its mount only
    // (removeListed); the folder itself stays.
    removeListed(top, removed);
    close(top.fd);
    return top.failed;
}

} // namespace platform
