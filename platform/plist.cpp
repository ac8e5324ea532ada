// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/plist.h"

#include "platform/outside_file.h"
#include "platform/own_file.h"

#include <cstdlib>

namespace platform {

// Moves property lists between files and libplist nodes. Reading relies on readOutsideFile for the
// size limit, writing on replaceFile for the swap. A returned Plist owns its tree; functions
// taking a plist_t only borrow it.
Plist readPlist(const std::string& path) {
    const std::optional<std::string> data = readOutsideFile(path, plistCap);
    if (!data || data->empty()) return nullptr;
    plist_t root = nullptr;
    // The cast loses nothing: plistCap is 16 MiB, well within 32 bits.
    plist_from_memory(data->data(), uint32_t(data->size()), &root);
    return Plist(root);
}

bool writePlistAtomically(const std::string& path, plist_t node) {
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    if (!xml) return false;
    const int failed = replaceFile(path, std::string_view(xml, len), 0600);
    // Freed only now, because the view given to replaceFile points into this buffer.
    plist_to_xml_free(xml);
    return failed == 0;
}

Plist textDictionary(std::initializer_list<std::pair<const char*, std::string>> entries) {
    Plist dict(plist_new_dict());
    // The dictionary takes over each new string node, so freeing dict frees them too.
    for (const auto& [key, text] : entries)
        plist_dict_set_item(dict.get(), key, plist_new_string(text.c_str()));
    return dict;
}

// Leaves out untouched unless it returns true.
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
