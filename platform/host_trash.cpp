// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org Trash, done here rather than by a library: moving an item
// there with its record, reading the record back, and deleting an item from there
// for good. A move never replaces anything in the Trash and leaves no temporary
// file behind, whenever the process is stopped.
#include "platform/env.h"
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/own_file.h"
#include "platform/path.h"

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view recordSuffix = ".trashinfo";
// Records were written through "<record>.XXXXXX" by earlier versions; names that
// did not leave room for that stay refused, so the same items go as before.
constexpr size_t recordTempSuffix = 7;
constexpr size_t recordCap = 64 << 10;
constexpr size_t mountTableCap = size_t(16) << 20;

// The words for why the move failed, in the interface language.
Error trashError(const std::string& path, const std::string& why) {
    return trashFailure(path, why);
}

Error trashError(const std::string& path, int code) {
    return trashFailure(path, errorReason(code));
}

std::string localized(const char* en, const char* el) {
    return interfaceGreek() ? el : en;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string homeTrash() {
    return dataHome() + "/Trash";
}

// The top folder of the file system that holds `dir`: the highest folder above it
// (links resolved) on the same device.
std::string mountTop(const std::string& dir) {
    char buf[PATH_MAX];
    if (!realpath(dir.c_str(), buf)) return {};
    std::string top = buf;
    struct stat st {};
    if (stat(top.c_str(), &st) != 0) return {};
    while (top != "/") {
        const std::string up = parentOf(top);
        struct stat upSt {};
        if (stat(up.c_str(), &upSt) != 0 || upSt.st_dev != st.st_dev) break;
        top = up;
    }
    return top;
}

// One trash folder (with files/ and info/) and the folder its relative records
// start from: empty for the home trash, whose records hold absolute paths.
struct TrashDir {
    std::string dir;
    std::string top;
};

// The trash folder that holds `item` (a path in some trash's files/), when it is one.
std::optional<TrashDir> trashOf(const std::string& item) {
    const std::string files = parentOf(tidyPath(item));
    if (lastComponent(files) != "files") return std::nullopt;
    const std::string dir = parentOf(files);
    if (dir == homeTrash() || tidyPath(dir) == tidyPath(homeTrash())) return TrashDir{dir, {}};
    const std::string uid = std::to_string(geteuid());
    const std::string_view last = lastComponent(dir);
    if (last == ".Trash-" + uid) return TrashDir{dir, parentOf(dir)};
    const std::string above = parentOf(dir);
    if (last == uid && lastComponent(above) == ".Trash") return TrashDir{dir, parentOf(above)};
    return std::nullopt;
}

struct Record {
    std::string origin; // the original path's bytes, absolute
    std::optional<std::time_t> deleted;
};

// The record of the item `name` in the trash: its original path decoded from the
// percent escapes of "Path=" (relative records joined to the trash's top folder)
// and its deletion time. Nothing when the record is missing, empty or malformed.
std::optional<Record> readRecord(const TrashDir& trash, const std::string& name) {
    const std::optional<std::string> text =
        readOutsideFile(trash.dir + "/info/" + name + std::string(recordSuffix), recordCap);
    if (!text || text->rfind("[Trash Info]\n", 0) != 0) return std::nullopt;
    Record r;
    bool havePath = false;
    size_t at = 0;
    while (at < text->size()) {
        size_t end = text->find('\n', at);
        if (end == std::string::npos) end = text->size();
        const std::string line = text->substr(at, end - at);
        at = end + 1;
        if (line.rfind("Path=", 0) == 0 && !havePath) {
            // NUL escapes and broken escapes give nothing: such a record names no path.
            gchar* raw = g_uri_unescape_string(line.c_str() + 5, nullptr);
            if (!raw || !raw[0]) {
                g_free(raw);
                return std::nullopt;
            }
            r.origin = raw;
            g_free(raw);
            if (r.origin[0] != '/') {
                if (trash.top.empty()) return std::nullopt;
                r.origin = (trash.top == "/" ? "" : trash.top) + "/" + r.origin;
            }
            havePath = true;
        } else if (line.rfind("DeletionDate=", 0) == 0) {
            std::tm tm{};
            const char* rest = strptime(line.c_str() + 13, "%Y-%m-%dT%H:%M:%S", &tm);
            if (rest && *rest == 0) {
                tm.tm_isdst = -1;
                r.deleted = std::mktime(&tm);
            }
        }
    }
    if (!havePath) return std::nullopt;
    return r;
}

// The mount points in this process's mount table (/proc/self/mountinfo, read
// bounded), the octal escapes of their paths decoded; nothing when it cannot be read.
std::optional<std::vector<std::string>> mountPoints() {
    const std::optional<std::string> table = readOutsideFile("/proc/self/mountinfo", mountTableCap);
    if (!table) return std::nullopt;
    std::vector<std::string> out;
    for (size_t at = 0; at < table->size();) {
        size_t end = table->find('\n', at);
        if (end == std::string::npos) end = table->size();
        const std::string_view line(table->data() + at, end - at);
        at = end + 1;
        // ID, parent ID, major:minor, root, then the mount point.
        std::string_view rest = line;
        for (int i = 0; i < 4 && !rest.empty(); ++i) {
            const size_t space = rest.find(' ');
            rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        }
        const std::string_view raw = rest.substr(0, rest.find(' '));
        if (raw.empty()) continue;
        // Blanks, tabs, newlines and backslashes are written as \ooo.
        auto octal = [](char c) { return c >= '0' && c <= '7'; };
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 3 < raw.size() && octal(raw[i + 1]) && octal(raw[i + 2]) &&
                octal(raw[i + 3])) {
                point +=
                    char((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        out.push_back(std::move(point));
    }
    return out;
}

// A mount point at `real` (a path with links resolved) or anywhere below it.
std::optional<std::string> mountWithin(const std::string& real) {
    const std::optional<std::vector<std::string>> points = mountPoints();
    if (!points) return std::string(); // unknown: counts as one
    for (const std::string& p : *points)
        if (p == real || (p.size() > real.size() && p.compare(0, real.size(), real) == 0 &&
                          p[real.size()] == '/'))
            return p;
    return std::nullopt;
}

// The bytes of a path as a record's Path= holds them: every byte but the
// unreserved characters of a URI and "/" as %XX.
std::string percentEncoded(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// A record's text, written and synced once, then put in info/ under one name after
// another until one is free. It is written in an unnamed file of info/'s file
// system and linked in whole, so a record never appears half written and a process
// killed meanwhile leaves nothing; where unnamed files are not supported each
// record is made with O_EXCL and written in place.
class RecordMaker {
public:
    RecordMaker(int info, std::string text) : info_(info), text_(std::move(text)) {}
    ~RecordMaker() {
        if (fd_ >= 0) close(fd_);
    }
    RecordMaker(const RecordMaker&) = delete;
    RecordMaker& operator=(const RecordMaker&) = delete;

    // Makes info/<name> exclusively: 0, EEXIST when something has that name, or
    // another errno; on failure nothing new is in info/.
    int make(const std::string& name) {
        // The unnamed file is made at the first name tried, so a move refused
        // before that touches nothing in info/.
        if (!tried_) {
            tried_ = true;
            fd_ = openat(info_, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
            if (fd_ >= 0)
                error_ = writeAll(fd_);
            else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)
                error_ = errno;
        }
        if (error_) return error_;
        if (fd_ >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            return linkat(AT_FDCWD, self.c_str(), info_, name.c_str(), AT_SYMLINK_FOLLOW) == 0
                       ? 0
                       : errno;
        }
        const int fd =
            openat(info_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return errno;
        int e = writeAll(fd);
        if (close(fd) != 0 && !e) e = errno;
        if (e) unlinkat(info_, name.c_str(), 0);
        return e;
    }

private:
    int writeAll(int fd) const {
        size_t done = 0;
        while (done < text_.size()) {
            const ssize_t w = write(fd, text_.data() + done, text_.size() - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return w < 0 ? errno : EIO;
            done += size_t(w);
        }
        return fsync(fd) == 0 ? 0 : errno;
    }
    int info_;
    std::string text_;
    int fd_ = -1;
    int error_ = 0;
    bool tried_ = false;
};

// The n-th name for `base` in the Trash: the name itself, then
// "<part before the first dot>.<n><rest>" ("item.2.txt", "notes.2").
std::string nthName(const std::string& base, int n) {
    if (n == 1) return base;
    const size_t dot = base.find('.');
    if (dot == std::string::npos) return base + "." + std::to_string(n);
    return base.substr(0, dot) + "." + std::to_string(n) + base.substr(dot);
}

// The folder `name` inside the open folder `at`, made (for the owner only) when it
// is missing; never a link. -1 with errno.
int folderIn(int at, const char* name) {
    if (mkdirat(at, name, 0700) != 0 && errno != EEXIST) return -1;
    return openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool ownFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Where an item that is on device `dev`, in the folder whose real path is `realParent`,
// goes: the home trash on the home's file system; else the volume's
// $top/.Trash/$uid (when $top/.Trash is a sticky folder, not a link) or
// $top/.Trash-$uid, which is made only on volumes mounted where removable ones
// are. The trash folder is opened (-1 and `why` when there is none) and its top
// folder set, empty for the home trash, whose records hold absolute paths.
int openTrashFor(dev_t dev, const std::string& realParent, std::string& dir, std::string& top,
                 std::string& why) {
    const std::string home = homeTrash();
    struct stat st {};
    // The home trash's file system: the trash's, or the nearest folder above it.
    std::string probe = home;
    while (stat(probe.c_str(), &st) != 0 && probe != "/" && !probe.empty()) probe = parentOf(probe);
    if (st.st_dev == dev) {
        if (makeFolders(home) != 0) {
            why = errorReason(errno);
            return -1;
        }
        dir = home;
        top.clear();
        // The user's own data folder may lie behind a link (a home under /var/home,
        // say); inside the trash no link is followed.
        return open(home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    top = mountTop(realParent);
    if (top.empty()) {
        why = localized("its volume could not be found", "ο τόμος του δεν βρέθηκε");
        return -1;
    }
    const std::string base = top == "/" ? "" : top;
    const std::string uid = std::to_string(geteuid());
    const int topFd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (topFd < 0) {
        why = errorReason(errno);
        return -1;
    }
    int fd = -1;
    struct stat shared {};
    if (fstatat(topFd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX) != 0) {
        const int sharedFd =
            openat(topFd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sharedFd >= 0) {
            fd = folderIn(sharedFd, uid.c_str());
            close(sharedFd);
            dir = base + "/.Trash/" + uid;
        }
    }
    struct stat own {};
    if (fd >= 0 && (fstat(fd, &own) != 0 || !ownFolder(own))) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        const std::string name = ".Trash-" + uid;
        const bool removable = top.rfind("/media/", 0) == 0 || top.rfind("/run/media/", 0) == 0 ||
                               top.rfind("/mnt/", 0) == 0;
        if (fstatat(topFd, name.c_str(), &own, AT_SYMLINK_NOFOLLOW) == 0 || removable)
            fd = folderIn(topFd, name.c_str());
        if (fd >= 0 && (fstat(fd, &own) != 0 || !ownFolder(own))) {
            close(fd);
            fd = -1;
        }
        dir = base + "/" + name;
    }
    close(topFd);
    if (fd < 0) why = localized("its volume has no Trash", "ο τόμος του δεν έχει Κάδο");
    return fd;
}

} // namespace

Result<std::string> HostSystem::trash(const std::string& path) {
    std::string origin = path;
    while (origin.size() > 1 && origin.back() == '/') origin.pop_back();
    if (!origin.empty() && origin[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return trashError(path, errno);
        origin = std::string(cwd) + "/" + origin;
    }
    origin = tidyPath(origin);
    const std::string name(lastComponent(origin));
    if (name.empty() || name == "." || name == "..") return trashError(path, EINVAL);
    // Refused before anything moves: a record's name must fit a file name.
    if (name.size() + recordSuffix.size() + recordTempSuffix > NAME_MAX)
        return trashError(path, ENAMETOOLONG);
    // The item is moved relative to its folder, opened once; the same folder's real
    // path names it in a volume's records and in the mount table.
    const int parentFd = open(parentOf(origin).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (parentFd < 0) return trashError(path, errno);
    struct Closer {
        int fd;
        ~Closer() {
            if (fd >= 0) close(fd);
        }
    } parent{parentFd};
    struct stat item {};
    if (fstatat(parentFd, name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return trashError(path, errno);
    char buf[PATH_MAX];
    const std::string procPath = "/proc/self/fd/" + std::to_string(parentFd);
    const ssize_t n = readlink(procPath.c_str(), buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf) return trashError(path, ENOENT);
    const std::string realParent(buf, size_t(n));
    const std::string real = (realParent == "/" ? "" : realParent) + "/" + name;
    // A folder with a volume mounted inside would take that volume's files along,
    // and emptying the Trash would delete them: it never goes.
    if (S_ISDIR(item.st_mode))
        if (const std::optional<std::string> mount = mountWithin(real))
            return trashError(path, mount->empty()
                                        ? localized("the mounted volumes could not be read",
                                                    "οι προσαρτημένοι τόμοι δεν διαβάστηκαν")
                                        : localized("a volume is mounted inside it (“",
                                                    "μέσα του είναι προσαρτημένος τόμος (“") +
                                              *mount + "”)");

    std::string dir, top, why;
    const int trashFd = openTrashFor(item.st_dev, realParent, dir, top, why);
    if (trashFd < 0) return trashError(path, why);
    const Closer trashDir{trashFd};
    const Closer files{folderIn(trashFd, "files")}, info{folderIn(trashFd, "info")};
    if (files.fd < 0 || info.fd < 0) return trashError(path, errno);

    // The record: the home trash's hold the absolute path, a volume's the path from
    // the volume's top folder; both percent-encoded from the path's bytes.
    std::string recorded = origin;
    if (!top.empty()) {
        const std::string prefix = top == "/" ? "/" : top + "/";
        if (real.compare(0, prefix.size(), prefix) != 0)
            return trashError(
                path, localized("its volume could not be found", "ο τόμος του δεν βρέθηκε"));
        recorded = real.substr(prefix.size());
    }
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string record =
        "[Trash Info]\nPath=" + percentEncoded(recorded) + "\nDeletionDate=" + date + "\n";

    // Why this never replaces anything and cannot reach outside the item: the record
    // is made exclusively under a name nothing in info/ holds (RecordMaker), and the item
    // is renamed with RENAME_NOREPLACE into files/, so an item already there (one
    // without a record too) stays, and the next name is tried. A rename moves the
    // entry itself, never copies or deletes: a link moves as a link. On any failure
    // the record made for this move goes again, and the item has not moved.
    RecordMaker records(info.fd, record);
    for (int nth = 1;; ++nth) {
        const std::string trashName = nthName(name, nth);
        const std::string recordName = trashName + std::string(recordSuffix);
        if (recordName.size() + recordTempSuffix > NAME_MAX) return trashError(path, ENAMETOOLONG);
        // A name taken in files/ is passed over before a record is made for it.
        struct stat taken {};
        if (fstatat(files.fd, trashName.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
        const int made = records.make(recordName);
        if (made == EEXIST) continue;
        if (made) return trashError(path, made);
        if (renameat2(parentFd, name.c_str(), files.fd, trashName.c_str(), RENAME_NOREPLACE) == 0)
            return dir + "/files/" + trashName;
        const int e = errno;
        unlinkat(info.fd, recordName.c_str(), 0);
        if (e == EEXIST) continue;
        if (e == EXDEV)
            return trashError(path, localized("it is on another volume than its Trash",
                                              "βρίσκεται σε άλλον τόμο από τον Κάδο του"));
        return trashError(path, e);
    }
}

std::string HostSystem::trashFolder() {
    return homeTrash() + "/files";
}

std::optional<std::string> HostSystem::trashOrigin(const std::string& item) {
    const std::optional<TrashDir> trash = trashOf(item);
    if (!trash) return std::nullopt;
    const std::optional<Record> r = readRecord(*trash, std::string(lastComponent(item)));
    if (!r) return std::nullopt;
    return r->origin;
}

std::optional<Error> HostSystem::removeFromTrash(const std::string& path) {
    // An item of a trash is removed through the trash's files folder with its links
    // resolved (the data folder may lie behind one); from there the removal follows
    // no link, as everywhere.
    std::string target = path;
    char buf[PATH_MAX];
    if (trashOf(path) && realpath(parentOf(tidyPath(path)).c_str(), buf))
        target = std::string(buf) + "/" + std::string(lastComponent(tidyPath(path)));
    if (std::optional<Error> e = remove(target)) return e;
    // The Trash keeps each item's origin in info/<name>.trashinfo beside files/;
    // it goes with the item, or the Trash would list an item that is not there.
    // Only the files folder of the home trash or of a volume's trash
    // ($topdir/.Trash/$uid, $topdir/.Trash-$uid) counts, and <name> has no "/", so
    // the one file unlinked lies in that trash's info folder.
    const std::optional<TrashDir> trash = trashOf(path);
    const std::string name(lastComponent(path));
    if (!trash || name.empty() || name == "." || name == "..") return std::nullopt;
    const std::string info = trash->dir + "/info/" + name + std::string(recordSuffix);
    struct stat st {};
    // A leftover record that cannot go does not bring the item back: no error.
    if (lstat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(info.c_str());
    return std::nullopt;
}

} // namespace platform
