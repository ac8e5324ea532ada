#include "platform/plist.h"

#include "platform/outside_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

Plist readPlist(const std::string& path) {
    const std::optional<std::string> data = readOutsideFile(path, plistCap);
    if (!data || data->empty()) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data->data(), uint32_t(data->size()), &root);
    return Plist(root);
}

namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        const ssize_t n = write(fd, data, len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        len -= size_t(n);
    }
    return true;
}

} // namespace

bool writePlistAtomically(const std::string& path, plist_t node) {
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    if (!xml) return false;
    const std::string folder = folderOf(path);
    const std::string tmp = path + tempMark + std::to_string(getpid());
    bool ok = false;
    // The content is written to a file without a name (O_TMPFILE) and gets its
    // temporary name only once it is complete and on disk; a writer killed before
    // that leaves nothing behind. Where the file system has no unnamed files, a named
    // temporary file is the fallback.
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const bool unnamed = fd >= 0;
    if (!unnamed)
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ok = writeAll(fd, xml, len) && fsync(fd) == 0;
        if (ok && unnamed) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            unlink(tmp.c_str()); // a stale name of an earlier writer with this pid
            ok = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0;
        }
        ok = close(fd) == 0 && ok;
        ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) unlink(tmp.c_str());
    }
    plist_to_xml_free(xml);
    if (ok) {
        // The rename itself reaches the disk with the folder.
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            fsync(dir);
            close(dir);
        }
    }
    return ok;
}

bool plistText(plist_t dict, const char* key, std::string& out) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return false;
    plist_t v = plist_dict_get_item(dict, key);
    if (!v || plist_get_node_type(v) != PLIST_STRING) return false;
    char* s = nullptr;
    plist_get_string_val(v, &s);
    if (!s) return false;
    out = s;
    free(s);
    return true;
}

} // namespace platform
