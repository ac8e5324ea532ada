#include "platform/package.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <sys/stat.h>

namespace platform {

namespace {

// Extensions the Mac registers as package types (bundles and document packages).
constexpr std::array<std::string_view, 37> packageTypes = {
    "app",           "appex",
    "band",          "bundle",
    "component",     "dsym",
    "fcpbundle",     "framework",
    "imovielibrary", "kext",
    "key",           "logicx",
    "mdimporter",    "musiclibrary",
    "numbers",       "pages",
    "photoslibrary", "playground",
    "plugin",        "prefpane",
    "qlgenerator",   "rtfd",
    "saver",         "scptd",
    "sparsebundle",  "systemextension",
    "tvlibrary",     "wdgt",
    "xcarchive",     "xcodeproj",
    "xcworkspace",   "xpc",
    "aplibrary",     "photolibrary",
    "lpdf",          "fcpxmld",
    "theater",
};

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const size_t dot = name.find_last_of('.');
    // A leading dot marks a hidden name, not an extension.
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return ext;
}

} // namespace

bool isPackageFolder(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const std::string ext = lowerExtension(path);
    if (!ext.empty() &&
        std::find(packageTypes.begin(), packageTypes.end(), ext) != packageTypes.end())
        return true;
    return lstat((path + "/Contents/Info.plist").c_str(), &st) == 0;
}

} // namespace platform
