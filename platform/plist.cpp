#include "platform/plist.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace platform {

Plist readPlist(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (data.empty() || data.size() > UINT32_MAX) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.data(), uint32_t(data.size()), &root);
    return Plist(root);
}

bool writePlistAtomically(const std::string& path, plist_t node) {
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    if (!xml) return false;
    const std::string tmp = path + ".tmp." + std::to_string(getpid());
    bool ok = false;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ok = write(fd, xml, len) == ssize_t(len) && fsync(fd) == 0;
        ok = close(fd) == 0 && ok;
        ok = ok && std::rename(tmp.c_str(), path.c_str()) == 0;
        if (!ok) unlink(tmp.c_str());
    }
    plist_to_xml_free(xml);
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
