#pragma once
// Path texts as the rest of the program handles them.

#include <string_view>

namespace platform {

// The last component of a path text: what follows its last "/", trailing slashes
// left out; the whole text when it has no "/".
inline std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

} // namespace platform
