// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Path texts as the rest of the program handles them.

#include <algorithm>
#include <string>
#include <string_view>

namespace platform {

// The last component of a path text: what follows its last "/", trailing slashes
// left out; the whole text when it has no "/".
inline std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path with doubled slashes, "." components and a final slash taken out, so
// two spellings of one absolute path compare equal; ".." is kept as written (a
// link may stand before it). Bytes stay bytes.
inline std::string tidyPath(std::string_view path) {
    std::string out;
    size_t i = 0;
    while (i < path.size()) {
        const size_t end = std::min(path.find('/', i), path.size());
        const std::string_view part = path.substr(i, end - i);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        i = end + 1;
    }
    return out.empty() ? "/" : out;
}

// A safe identifier: two or more components of ASCII letters, digits, "_" and "-",
// joined by single dots, and nothing else; so it names one entry of a folder, never
// a path elsewhere. The regular language ^[A-Za-z0-9_-]+(\.[A-Za-z0-9_-]+)+$
// checked by hand: no regex engine lets "$" match before a final line feed here.
inline bool safeIdentifier(std::string_view text) {
    int components = 0;
    size_t length = 0;
    for (const char c : text) {
        if (c == '.') {
            if (length == 0) return false;
            ++components;
            length = 0;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '_' || c == '-') {
            ++length;
        } else {
            return false;
        }
    }
    return length > 0 && components >= 1;
}

} // namespace platform
