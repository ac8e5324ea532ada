// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/plist.h"

#include "platform/outside_file.h"
#include "platform/own_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

// The deepest nesting of <array> and <dict> elements in an XML property list, at
// most cap + 1 (counting stops there); -1 when the markup is cut off. One pass;
// comments, processing instructions, CDATA and the document type are skipped, and
// a ">" inside a quoted attribute value ends nothing.
int xmlDepth(std::string_view x, int cap) {
    int depth = 0, deepest = 0;
    auto container = [](std::string_view name) { return name == "array" || name == "dict"; };
    size_t i = 0;
    while ((i = x.find('<', i)) != std::string_view::npos) {
        const std::string_view rest = x.substr(i);
        size_t end = std::string_view::npos;
        if (rest.substr(0, 4) == "<!--") {
            end = x.find("-->", i + 4);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            end = x.find("]]>", i + 9);
            if (end != std::string_view::npos) end += 2;
        } else if (rest.substr(0, 2) == "<?") {
            end = x.find("?>", i + 2);
            if (end != std::string_view::npos) end += 1;
        } else if (rest.substr(0, 2) == "<!") {
            // <!DOCTYPE ...>, with an internal subset in [...] that may hold ">".
            int bracket = 0;
            for (size_t j = i + 2; j < x.size(); ++j) {
                if (x[j] == '[') ++bracket;
                if (x[j] == ']') --bracket;
                if (x[j] == '>' && bracket <= 0) {
                    end = j;
                    break;
                }
            }
        } else {
            const bool closing = rest.size() > 1 && rest[1] == '/';
            size_t j = i + (closing ? 2 : 1);
            const size_t nameStart = j;
            while (j < x.size() && x[j] != '>' && x[j] != '/' && x[j] != ' ' && x[j] != '\t' &&
                   x[j] != '\r' && x[j] != '\n')
                ++j;
            const std::string_view name = x.substr(nameStart, j - nameStart);
            char quote = 0;
            for (; j < x.size(); ++j) {
                if (quote) {
                    if (x[j] == quote) quote = 0;
                } else if (x[j] == '"' || x[j] == '\'') {
                    quote = x[j];
                } else if (x[j] == '>') {
                    end = j;
                    break;
                }
            }
            if (end == std::string_view::npos) return -1;
            const bool empty = !closing && x[end - 1] == '/';
            if (container(name) && closing) {
                --depth;
            } else if (container(name) && !empty) {
                deepest = std::max(deepest, ++depth);
                if (deepest > cap) return deepest;
            }
        }
        if (end == std::string_view::npos) return -1;
        i = end + 1;
    }
    return deepest;
}

uint64_t bigEndian(const unsigned char* p, size_t n) {
    uint64_t v = 0;
    for (size_t k = 0; k < n; ++k) v = (v << 8) | p[k];
    return v;
}

// The deepest nesting of containers (arrays, sets, dictionaries) in a binary
// property list, at most cap + 1; -1 when its tables are inconsistent (an offset
// or reference out of range) or a container holds itself. Every object is visited
// once and every reference followed once, without recursion: linear in the size.
int binaryDepth(std::string_view b, int cap) {
    const auto* d = reinterpret_cast<const unsigned char*>(b.data());
    const size_t size = b.size();
    if (size < 8 + 32) return -1;
    const unsigned char* trailer = d + size - 32;
    const size_t offsetSize = trailer[6], refSize = trailer[7];
    const uint64_t count = bigEndian(trailer + 8, 8), top = bigEndian(trailer + 16, 8),
                   table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || refSize < 1 || refSize > 8 || count == 0 ||
        count > size || top >= count || table >= size || (size - table) / offsetSize < count)
        return -1;
    auto offsetOf = [&](uint64_t object) {
        return bigEndian(d + table + object * offsetSize, offsetSize);
    };
    // The references of a container object (its children), or none.
    struct Refs {
        uint64_t at = 0, n = 0;
    };
    auto refsOf = [&](uint64_t object, Refs& out) {
        const uint64_t at = offsetOf(object);
        if (at >= table) return false;
        const unsigned char marker = d[at];
        const unsigned kind = marker >> 4;
        if (kind != 0xA && kind != 0xB && kind != 0xC && kind != 0xD) {
            out = {};
            return true;
        }
        uint64_t n = marker & 0x0F, first = at + 1;
        if (n == 0x0F) {
            // The length follows as an integer object: 0x1k, then 2^k bytes.
            if (first >= table || (d[first] >> 4) != 0x1 || (d[first] & 0x0F) > 3) return false;
            const size_t bytes = size_t(1) << (d[first] & 0x0F);
            if (first + 1 + bytes > table) return false;
            n = bigEndian(d + first + 1, bytes);
            first += 1 + bytes;
        }
        if (kind == 0xD) n *= 2; // keys, then values
        if (n > (table - first) / refSize) return false;
        out = {first, n};
        return true;
    };
    // 0 unvisited, 1 on the way down (a cycle when met again), 2 done.
    std::vector<unsigned char> state(count, 0);
    std::vector<int> depthOf(count, 0);
    struct Step {
        uint64_t object;
        Refs refs;
        uint64_t next = 0;
        int deepest = 0; // of the children seen so far
    };
    std::vector<Step> stack;
    Refs r;
    if (!refsOf(top, r)) return -1;
    stack.push_back({top, r});
    state[top] = 1;
    while (!stack.empty()) {
        Step& s = stack.back();
        if (s.next < s.refs.n) {
            const uint64_t child = bigEndian(d + s.refs.at + s.next * refSize, refSize);
            ++s.next;
            if (child >= count || state[child] == 1) return -1;
            if (state[child] == 2) {
                s.deepest = std::max(s.deepest, depthOf[child]);
                continue;
            }
            if (!refsOf(child, r)) return -1;
            state[child] = 1;
            stack.push_back({child, r});
            // Only containers have children: all but the last on the stack are ones.
            if (stack.size() > size_t(cap) + 1) return cap + 1;
            continue;
        }
        const uint64_t at = offsetOf(s.object);
        const unsigned kind = d[at] >> 4;
        const bool container = kind == 0xA || kind == 0xB || kind == 0xC || kind == 0xD;
        const int depth = s.deepest + (container ? 1 : 0);
        state[s.object] = 2;
        depthOf[s.object] = depth;
        stack.pop_back();
        if (!stack.empty())
            stack.back().deepest = std::max(stack.back().deepest, depth);
        else if (depth > cap)
            return cap + 1;
        else
            return depth;
    }
    return 0;
}

} // namespace

Plist parsePlist(std::string_view data) {
    if (data.empty() || data.size() > UINT32_MAX) return nullptr;
    int depth = -1;
    if (plist_is_binary(data.data(), uint32_t(data.size())))
        depth = binaryDepth(data, plistDepthCap);
    else if (data.find("<plist") != std::string_view::npos)
        depth = xmlDepth(data, plistDepthCap);
    if (depth < 0 || depth > plistDepthCap) return nullptr;
    plist_t root = nullptr;
    plist_from_memory(data.data(), uint32_t(data.size()), &root);
    return Plist(root);
}

Plist readPlist(const std::string& path) {
    const std::optional<std::string> data = readOutsideFile(path, plistCap);
    if (!data) return nullptr;
    return parsePlist(*data);
}

bool writePlistAtomically(const std::string& path, plist_t node) {
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(node, &xml, &len);
    if (!xml) return false;
    const int failed = replaceFile(path, std::string_view(xml, len), 0600);
    plist_to_xml_free(xml);
    return failed == 0;
}

Plist textDictionary(std::initializer_list<std::pair<const char*, std::string>> entries) {
    Plist dict(plist_new_dict());
    for (const auto& [key, text] : entries)
        plist_dict_set_item(dict.get(), key, plist_new_string(text.c_str()));
    return dict;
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
