// Listing, the Trash, packages and dates on this host.
#include "platform/env.h"
#include "platform/host.h"
#include "platform/package.h"
#include "platform/path.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QXmlStreamReader>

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

Error trashError(const std::string& path, const std::string& why) {
    return Error{"NSCocoaErrorDomain", 513,
                 "“" + std::string(lastComponent(path)) +
                     "” couldn’t be moved to the Trash: " + why,
                 nullptr};
}

std::string dataHome() {
    const char* x = std::getenv("XDG_DATA_HOME");
    if (x && x[0] == '/') return x;
    return homeFolder() + "/.local/share";
}

std::string homeTrash() {
    return dataHome() + "/Trash";
}

// mkdir -p with the given mode for the folders it creates.
void makeFolders(const std::string& path, mode_t mode) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), mode);
    }
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// A path Qt reported for a moved item: absolute and in the files folder of the
// home trash or of a volume's trash ($topdir/.Trash/$uid or $topdir/.Trash-$uid).
bool inTrash(const std::string& path) {
    if (path.empty() || path[0] != '/') return false;
    if (startsWith(path, homeTrash() + "/files/")) return true;
    const std::string uid = std::to_string(getuid());
    return path.find("/.Trash-" + uid + "/files/") != std::string::npos ||
           path.find("/.Trash/" + uid + "/files/") != std::string::npos;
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

Result<std::string> HostSystem::trash(const std::string& path) {
    // Qt 6.4 makes files/ and info/ in the working folder when the home trash is
    // missing, and reports that as success; so the home trash is made first and a
    // result outside a trash folder counts as failure.
    const std::string trashDir = homeTrash();
    makeFolders(trashDir + "/files", 0700);
    makeFolders(trashDir + "/info", 0700);
    // Why this cannot reach outside the item: Qt renames the entry at `path` into
    // the trash, so a link moves as a link and its target stays where it is; it
    // never copies or deletes.
    QFile file(QString::fromStdString(path));
    if (!file.moveToTrash())
        return {std::nullopt, trashError(path, file.errorString().toStdString() + ".")};
    std::string moved = file.fileName().toStdString();
    if (!inTrash(moved))
        return {std::nullopt, trashError(path, "it was moved to “" + moved + "” instead.")};
    return {std::move(moved), std::nullopt};
}

std::string HostSystem::trashFolder() {
    return homeTrash() + "/files";
}

namespace {

// The path lexically cleaned as QDir::cleanPath does, on bytes: no empty or "."
// components, ".." taken back, no trailing "/".
std::string cleanPath(std::string_view path) {
    std::vector<std::string_view> parts;
    const bool absolute = !path.empty() && path[0] == '/';
    while (!path.empty()) {
        const size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (part != ".." || !absolute)
            parts.push_back(part);
    }
    std::string out;
    for (const std::string_view part : parts) {
        if (absolute || !out.empty()) out += '/';
        out += part;
    }
    return out.empty() ? (absolute ? "/" : ".") : out;
}

// The path bytes of a local file URL, empty for any other. Its escapes decode to
// the bytes they stand for, UTF-8 or not, so a name that is not UTF-8 meets its
// own entry and not a look-alike's.
std::string localPath(const QString& href) {
    const QUrl url(href);
    if (!url.isLocalFile()) return {};
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

} // namespace

std::optional<std::time_t> HostSystem::lastUsedDate(const std::string& path) {
    // The desktop's recently-used list (XBEL): bookmarks whose href is the file's
    // URL, with ISO 8601 "visited" and "modified" times.
    QFile file(QString::fromStdString(dataHome() + "/recently-used.xbel"));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const std::string wanted = cleanPath(path);
    std::optional<std::time_t> latest;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark") continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        const std::string local = localPath(attrs.value(QLatin1String("href")).toString());
        if (local.empty() || cleanPath(local) != wanted) continue;
        for (const char* key : {"visited", "modified"}) {
            const QDateTime t = QDateTime::fromString(attrs.value(QLatin1String(key)).toString(),
                                                      Qt::ISODateWithMs);
            if (!t.isValid()) continue;
            const std::time_t secs = std::time_t(t.toSecsSinceEpoch());
            if (!latest || secs > *latest) latest = secs;
        }
    }
    // A fault later in the file leaves what was read before it.
    return latest;
}

bool HostSystem::canOpenDir(const std::string& path) {
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    closedir(d);
    return true;
}

} // namespace platform
