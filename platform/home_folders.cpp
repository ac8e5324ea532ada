// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/home_folders.h"

#include "platform/outside_file.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// user-dirs.dirs is a few hundred bytes; anything much larger is not one.
constexpr size_t userDirsCap = 64 * 1024;

std::string_view withoutTrailingSlashes(std::string_view p) {
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    return p;
}

// Only an absolute setting counts: a relative one would depend on the working folder.
// Its trailing slashes go, so a folder below it has one path text, the one that the
// emptying's link check compares with the resolved path.
std::string xdgFolder(const char* variable, const std::string& home, const char* fallback) {
    if (const char* v = std::getenv(variable); v && v[0] == '/')
        return std::string(withoutTrailingSlashes(v));
    return (home == "/" ? std::string() : home) + fallback;
}

std::string join(const std::string& home, std::string_view rest) {
    return (home == "/" ? std::string() : home) + "/" + std::string(rest);
}

bool sameItem(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

struct Folder {
    std::string_view key;      // the XDG name
    std::string_view fallback; // below the home when the file does not set it
};
constexpr std::array<Folder, 5> folders = {{
    {"DOWNLOAD", "Downloads"},
    {"VIDEOS", "Videos"},
    {"DESKTOP", "Desktop"},
    {"DOCUMENTS", "Documents"},
    {"MUSIC", "Music"},
}};

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// One line `XDG_<NAME>_DIR="$HOME/Path"` or `XDG_<NAME>_DIR="/Path"`: the name and
// the folder, as the freedesktop.org user folders write them (a backslash makes the
// next character plain inside quotes; unquoted values run to the line's end). Any
// other line, a comment or a relative folder gives nothing.
std::optional<std::pair<std::string_view, std::string>> setting(std::string_view line,
                                                                const std::string& home) {
    size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    line.remove_prefix(i);
    constexpr std::string_view prefix = "XDG_", suffix = "_DIR";
    const size_t eq = line.find('=');
    if (line.substr(0, prefix.size()) != prefix || eq == std::string_view::npos) return {};
    std::string_view key = line.substr(0, eq);
    while (!key.empty() && isBlank(key.back())) key.remove_suffix(1);
    if (key.size() < prefix.size() + suffix.size() ||
        key.substr(key.size() - suffix.size()) != suffix)
        return {};
    key = key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());

    std::string_view value = line.substr(eq + 1);
    while (!value.empty() && isBlank(value.front())) value.remove_prefix(1);
    const bool quoted = !value.empty() && value.front() == '"';
    if (quoted) value.remove_prefix(1);
    std::string rest;
    if (quoted) {
        bool closed = false;
        for (size_t k = 0; k < value.size(); ++k) {
            if (value[k] == '\\' && k + 1 < value.size()) {
                rest += value[++k];
            } else if (value[k] == '"') {
                closed = true;
                break;
            } else {
                rest += value[k];
            }
        }
        if (!closed) return {};
    } else {
        while (!value.empty() && (isBlank(value.back()) || value.back() == '\r'))
            value.remove_suffix(1);
        rest = value;
    }
    constexpr std::string_view homeVar = "$HOME";
    std::string path;
    if (rest.compare(0, homeVar.size(), homeVar) == 0 &&
        (rest.size() == homeVar.size() || rest[homeVar.size()] == '/'))
        path = (home == "/" ? std::string() : home) + rest.substr(homeVar.size());
    else if (!rest.empty() && rest[0] == '/')
        path = rest;
    else
        return {};
    if (path.empty()) path = "/";
    return std::pair{key, std::string(withoutTrailingSlashes(path))};
}

} // namespace

std::string cacheFolder(const std::string& home) {
    return xdgFolder("XDG_CACHE_HOME", home, "/.cache");
}

std::string configFolder(const std::string& home) {
    return xdgFolder("XDG_CONFIG_HOME", home, "/.config");
}

std::string dataFolder(const std::string& home) {
    return xdgFolder("XDG_DATA_HOME", home, "/.local/share");
}

std::string homeLocation(const std::string& home, const std::string& rel) {
    struct Moved {
        std::string_view mac, host;
    };
    static constexpr Moved caches[] = {
        {"Library/Caches/Google/Chrome", "google-chrome"},
        {"Library/Caches/pip", "pip"},
        {"Library/Caches/org.swift.swiftpm", "org.swift.swiftpm"},
    };
    for (const Moved& m : caches)
        if (rel == m.mac) return join(cacheFolder(home), m.host);
    return join(home, rel);
}

std::vector<std::string> personalFolders(const std::string& home, std::string_view userDirs) {
    std::array<std::string, folders.size()> chosen;
    for (size_t i = 0; i < folders.size(); ++i) chosen[i] = join(home, folders[i].fallback);
    while (!userDirs.empty()) {
        const size_t end = userDirs.find('\n');
        const std::string_view line = userDirs.substr(0, end);
        userDirs.remove_prefix(end == std::string_view::npos ? userDirs.size() : end + 1);
        if (auto s = setting(line, home))
            for (size_t i = 0; i < folders.size(); ++i)
                if (s->first == folders[i].key) chosen[i] = std::move(s->second); // the last wins
    }
    // The whole home is no personal folder: the desktop's way of turning one off.
    // Two names for one folder, or one folder inside another, would list the same
    // files twice: the first name and the outer folder are kept.
    const std::string_view self = withoutTrailingSlashes(home);
    auto inside = [](const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               (outer == "/" || inner[outer.size()] == '/');
    };
    std::vector<std::string> out;
    for (size_t i = 0; i < chosen.size(); ++i) {
        const std::string& f = chosen[i];
        bool keep = f != self && !sameItem(f, home);
        for (size_t j = 0; keep && j < chosen.size(); ++j)
            if (j != i && chosen[j] != self &&
                (inside(f, chosen[j]) || (j < i && (f == chosen[j] || sameItem(f, chosen[j])))))
                keep = false;
        if (keep) out.push_back(f);
    }
    return out;
}

std::vector<std::string> personalFolders(const std::string& home) {
    const std::optional<std::string> text =
        readOutsideFile(configFolder(home) + "/user-dirs.dirs", userDirsCap);
    return personalFolders(home, text ? std::string_view(*text) : std::string_view());
}

std::string flatpakDataFolder(const std::string& home, std::string_view id) {
    return home + "/.var/app/" + std::string(id);
}

} // namespace platform
