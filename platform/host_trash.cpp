// SPDX-License-Identifier: GPL-3.0-or-later
// The freedesktop.org Trash: moving an item there through GIO, finding it again
// from the record GIO wrote, and deleting it from there for good.
#include "platform/env.h"
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/path.h"

#include <gio/gio.h>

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
// GIO writes a record through a temporary file named "<record>.XXXXXX" beside it;
// when that name is too long the record stays empty while the item still moves.
constexpr size_t recordTempSuffix = 7;
constexpr size_t recordCap = 64 << 10;

// GLib reads HOME and XDG_DATA_HOME once, the first time anything in the process
// asks, and takes a relative XDG_DATA_HOME as it stands: the home trash would be
// made in the working folder. The XDG rules say a relative value is ignored, and
// dataHome() does so; before anything runs, the environment is brought in line
// with it, so the trash GIO uses is the one trashFolder() names.
[[maybe_unused]] const bool environmentSettled = [] {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && x[0] != '/') unsetenv("XDG_DATA_HOME");
    if (const char* h = std::getenv("HOME"); h && h[0] != '/')
        setenv("HOME", homeFolder().c_str(), 1);
    return true;
}();

// The words for why the move failed, in the interface language.
Error trashError(const std::string& path, const std::string& why) {
    return trashFailure(path, why);
}

std::string localized(const char* en, const char* el) {
    return interfaceGreek() ? el : en;
}

// GIO's error as an error number, so that the reason is told in our own words; 0 for
// one without a counterpart.
int errnoOf(const GError* err) {
    if (!err || err->domain != G_IO_ERROR) return 0;
    switch (err->code) {
    case G_IO_ERROR_PERMISSION_DENIED:
        return EACCES;
    case G_IO_ERROR_NOT_FOUND:
        return ENOENT;
    case G_IO_ERROR_NO_SPACE:
        return ENOSPC;
    case G_IO_ERROR_READ_ONLY:
        return EROFS;
    case G_IO_ERROR_FILENAME_TOO_LONG:
        return ENAMETOOLONG;
    case G_IO_ERROR_BUSY:
        return EBUSY;
    case G_IO_ERROR_NOT_DIRECTORY:
        return ENOTDIR;
    default:
        return 0;
    }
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

// The trash folders GIO may have chosen for an item on device `dev` in `parent`:
// the home trash for the home's device, else the volume's $top/.Trash/$uid and
// $top/.Trash-$uid.
std::vector<TrashDir> trashesFor(dev_t dev, const std::string& parent) {
    struct stat home {};
    if (stat(g_get_home_dir(), &home) == 0 && home.st_dev == dev) return {{homeTrash(), {}}};
    const std::string top = mountTop(parent);
    if (top.empty()) return {};
    const std::string uid = std::to_string(geteuid());
    const std::string base = top == "/" ? "" : top;
    return {{base + "/.Trash/" + uid, top}, {base + "/.Trash-" + uid, top}};
}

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

// The names in the trash's info folder that GIO could have given an item called
// `base`: the name itself or "<part before the first dot>.<n><rest>".
std::vector<std::string> candidateNames(const TrashDir& trash, const std::string& base) {
    std::vector<std::string> out;
    const std::string stem = base.substr(0, base.find('.'));
    DIR* d = opendir((trash.dir + "/info").c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string_view n(e->d_name);
        if (n.size() <= recordSuffix.size() ||
            n.substr(n.size() - recordSuffix.size()) != recordSuffix)
            continue;
        const std::string_view name = n.substr(0, n.size() - recordSuffix.size());
        if (name.substr(0, stem.size()) == stem) out.emplace_back(name);
    }
    closedir(d);
    return out;
}

struct Found {
    std::string item;          // path in files/, empty when not found
    bool recordBroken = false; // the item is there, its record does not name it
    TrashDir trash;
    std::string name;
};

// Finds the item that was at `origin` (identity `before`) among the trash
// folders, from the record GIO wrote: the record's path must be the origin; of
// several such records the one whose item is the moved inode wins, else the only
// one deleted between t0 and t1 (file systems whose inode numbers change on rename).
// A volume's records name the path from the volume's top with links resolved, so
// `resolved` (the origin with its folder's links resolved) counts as well.
Found locate(const std::string& origin, const std::string& resolved, const struct stat& before,
             std::time_t t0, std::time_t t1) {
    Found byDate;
    int dated = 0;
    const std::string base(lastComponent(origin));
    const std::string want = tidyPath(origin), wantResolved = tidyPath(resolved);
    for (const TrashDir& trash : trashesFor(before.st_dev, parentOf(origin))) {
        for (const std::string& name : candidateNames(trash, base)) {
            const std::string item = trash.dir + "/files/" + name;
            struct stat st {};
            if (lstat(item.c_str(), &st) != 0) continue;
            const std::optional<Record> r = readRecord(trash, name);
            const bool same = st.st_dev == before.st_dev && st.st_ino == before.st_ino;
            const bool named =
                r && (tidyPath(r->origin) == want || tidyPath(r->origin) == wantResolved);
            if (same) return {item, !named, trash, name};
            if (named && r->deleted && *r->deleted >= t0 - 1 && *r->deleted <= t1 + 1) {
                byDate = {item, false, trash, name};
                ++dated;
            }
        }
    }
    if (dated == 1) return byDate;
    return {};
}

} // namespace

Result<std::string> HostSystem::trash(const std::string& path) {
    const std::string name(lastComponent(path));
    struct stat before {};
    if (lstat(path.c_str(), &before) != 0) return trashError(path, errorReason(errno));
    // The record is "<name>.trashinfo", written through "<record>.XXXXXX"; both must
    // fit a file name, or GIO fails (a longer record) or moves the item with an
    // empty record (a longer temporary name). Refused before anything moves.
    if (name.size() + recordSuffix.size() + recordTempSuffix > NAME_MAX)
        return trashError(path, errorReason(ENAMETOOLONG));
    // GLib keeps the data folder it saw first; an environment changed since then
    // would send the item to a trash other than the one this program shows.
    if (tidyPath(std::string(g_get_user_data_dir()) + "/Trash") != tidyPath(homeTrash()))
        return trashError(path, localized("the Trash folder changed while Roomwell ran",
                                          "ο φάκελος του Κάδου άλλαξε όσο έτρεχε το Roomwell"));

    // Why this cannot reach outside the item: GIO renames the entry at `path` into
    // the trash's files/ folder (never copies, never deletes), so a link moves as a
    // link and its target stays; on another file system it uses that volume's own
    // trash and fails where there is none. The path goes to GIO as bytes, so a name
    // that is not UTF-8 moves exactly that file, and GIO percent-encodes it in the
    // record so it is restored under its own name.
    char buf[PATH_MAX];
    const std::string resolved =
        realpath(parentOf(path).c_str(), buf) ? std::string(buf) + "/" + name : path;
    GFile* file = g_file_new_for_path(path.c_str());
    GError* err = nullptr;
    const std::time_t t0 = std::time(nullptr);
    const bool moved = g_file_trash(file, nullptr, &err);
    const std::time_t t1 = std::time(nullptr);
    const std::string origin = g_file_peek_path(file);
    g_object_unref(file);
    if (!moved) {
        const int code = errnoOf(err);
        const std::string why = code != 0 ? errorReason(code)
                                : err && err->message
                                    ? std::string(err->message)
                                    : localized("unknown error", "άγνωστο σφάλμα");
        g_clear_error(&err);
        return trashError(path, why);
    }

    const Found found = locate(origin, resolved, before, t0, t1);
    if (found.recordBroken) {
        // The item is in the Trash but its record does not say where it came from
        // (GIO could not write it): the Trash could never put it back. It goes back
        // to its place; RENAME_NOREPLACE: never over something that took that name
        // meanwhile.
        const std::string record =
            found.trash.dir + "/info/" + found.name + std::string(recordSuffix);
        if (renameat2(AT_FDCWD, found.item.c_str(), AT_FDCWD, origin.c_str(), RENAME_NOREPLACE) ==
            0) {
            unlink(record.c_str());
            return trashError(path, localized("the Trash could not record where it came from",
                                              "ο Κάδος δεν μπόρεσε να σημειώσει από πού ήρθε"));
        }
        return trashError(path, localized("it is in the Trash as “", "είναι στον Κάδο ως “") +
                                    found.name +
                                    localized("” without a record of where it came from",
                                              "” χωρίς σημείωση για το από πού ήρθε"));
    }
    // Moved; when no record names it (someone took it out at once) the new path is
    // not known and stays empty.
    return found.item;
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
    if (std::optional<Error> e = remove(path)) return e;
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
