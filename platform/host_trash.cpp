// Deleting items from the freedesktop.org Trash for good.
#include "platform/host.h"

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

} // namespace

std::optional<Error> HostSystem::removeFromTrash(const std::string& path) {
    if (std::optional<Error> e = remove(path)) return e;
    // The Trash keeps each item's origin in info/<name>.trashinfo beside files/;
    // it goes with the item, or the Trash would list an item that is not there.
    // Only the files folder of the home trash or of a volume's trash
    // ($topdir/.Trash/$uid, $topdir/.Trash-$uid) counts, and <name> has no "/", so
    // the one file unlinked lies in that trash's info folder.
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash == 0) return std::nullopt;
    const std::string files = p.substr(0, slash), name = p.substr(slash + 1);
    const std::string uid = std::to_string(getuid());
    const bool inTrash = (!trashFolder().empty() && files == trashFolder()) ||
                         endsWith(files, "/.Trash-" + uid + "/files") ||
                         endsWith(files, "/.Trash/" + uid + "/files");
    if (!inTrash || name.empty() || name == "." || name == "..") return std::nullopt;
    const std::string info = files.substr(0, files.size() - 5) + "info/" + name + ".trashinfo";
    struct stat st {};
    // A leftover record that cannot go does not bring the item back: no error.
    if (lstat(info.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(info.c_str());
    return std::nullopt;
}

} // namespace platform
