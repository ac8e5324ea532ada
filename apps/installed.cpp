// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/installed.h"

#include "core/foundation.h"
#include "core/node.h"
#include "platform/app_id.h"
#include "platform/home_folders.h"
#include "platform/path.h"
#include "platform/system.h"

#include <algorithm>
#include <filesystem>

namespace apps {

namespace {

bool startsWithLower(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// A file name's extension: what follows its last dot, unless that dot starts the
// name (".app" is a hidden name, not an extension).
std::string_view extension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

bool isBundleName(const std::string& path) {
    return extension(platform::lastComponent(path)) == "app";
}

// "." and ".." resolved and repeated or trailing slashes dropped, links left alone.
std::string standardized(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

// A copy that waits in the Trash is no longer installed. "/.Trash/" is the Trash
// of a volume; the home trash lives under trashFolder().
bool inTrash(const std::string& path, platform::System& sys) {
    if (path.find("/.Trash/") != std::string::npos) return true;
    const std::string trash = standardized(sys.trashFolder());
    return !trash.empty() && trash != "/" && path.compare(0, trash.size() + 1, trash + "/") == 0;
}

} // namespace

bool InstalledApp::safeID(std::string_view text) {
    return platform::safeIdentifier(text);
}

bool InstalledApp::running(platform::System& sys) const {
    return running(sys.runningApplications());
}

bool InstalledApp::running(const platform::RunningApps& now) const {
    return now.count(bundleID) > 0;
}

bool InstalledApp::ownUninstaller() const {
    return startsWithLower(bundleID, "com.adobe.");
}

std::vector<std::string> InstalledApp::leftovers(platform::System& sys) const {
    return leftovers(sys, core::home() + "/Library");
}

std::vector<std::string> InstalledApp::leftovers(platform::System& sys,
                                                 const std::string& libraryFolder) const {
    if (!safeID(bundleID)) return {};
    return leftovers(sys, sys.registeredApplications(), libraryFolder);
}

std::vector<std::string> InstalledApp::leftovers(platform::System& sys,
                                                 const platform::RegisteredApps& registry) const {
    return leftovers(sys, registry, core::home() + "/Library");
}

std::vector<std::string> InstalledApp::leftovers(platform::System& sys,
                                                 const platform::RegisteredApps& registry,
                                                 const std::string& libraryFolder) const {
    // A safe identifier has no "/" and no ".." component, so each name below is one
    // entry directly inside its Library folder and can name nothing elsewhere.
    if (!safeID(bundleID)) return {};
    // The leftovers are shared with another copy while one is installed.
    const std::string self = standardized(url);
    for (const std::string& copy : registry.bundles(bundleID)) {
        const std::string other = standardized(copy);
        if (other != self && sys.exists(other) && !inTrash(other, sys)) return {};
    }
    const std::string& id = bundleID;
    const std::string library = libraryFolder + "/";
    const std::string candidates[] = {
        "Application Support/" + id,
        "Caches/" + id,
        "Containers/" + id,
        "HTTPStorages/" + id,
        "WebKit/" + id,
        "Logs/" + id,
        "Preferences/" + id + ".plist",
        "Saved Application State/" + id + ".savedState",
        "LaunchAgents/" + id + ".plist",
    };
    std::vector<std::string> out;
    for (const std::string& c : candidates)
        if (sys.exists(library + c)) out.push_back(library + c);
    // What Flatpak keeps for the app beside it (data, configuration, cache) stays
    // when Flatpak removes the app.
    if (flatpak) {
        const std::string data = platform::flatpakDataFolder(core::home(), id);
        if (sys.exists(data)) out.push_back(data);
    }
    return out;
}

const std::vector<std::string>& InstalledApp::folders() {
    static const std::vector<std::string> value{"/Applications", core::home() + "/Applications"};
    return value;
}

std::vector<InstalledApp> InstalledApp::all(platform::System& sys) {
    return all(sys, folders());
}

std::vector<InstalledApp> InstalledApp::all(platform::System& sys,
                                            const std::vector<std::string>& dirs) {
    std::vector<std::string> candidates;
    for (const std::string& dir : dirs) {
        for (const platform::DirEntry& e : sys.contents(dir)) {
            if (isBundleName(e.path)) {
                candidates.push_back(e.path);
            } else if (e.isDir) {
                // One level of subfolders, such as a vendor's folder; no deeper.
                for (const platform::DirEntry& inner : sys.contents(e.path))
                    if (isBundleName(inner.path)) candidates.push_back(inner.path);
            }
        }
    }
    std::vector<InstalledApp> out;
    for (const std::string& c : candidates) {
        if (sys.isSymbolicLink(c).value_or(false)) continue;
        if (auto app = read(sys, c)) out.push_back(std::move(*app));
    }
    for (const platform::FlatpakApp& f : sys.flatpakApps(core::greek()))
        if (auto app = read(f)) out.push_back(std::move(*app));
    std::stable_sort(out.begin(), out.end(),
                     [](const InstalledApp& a, const InstalledApp& b) { return a.size > b.size; });
    return out;
}

namespace {

// Unsafe identifiers never name a record; Apple's applications and this program are
// never offered for removal.
bool listed(const std::string& id) {
    return InstalledApp::safeID(id) && !startsWithLower(id, "com.apple.") && id != platform::appID;
}

} // namespace

std::optional<InstalledApp> InstalledApp::read(const platform::FlatpakApp& f) {
    if (!listed(f.id)) return std::nullopt;
    InstalledApp app;
    app.url = f.deployDir;
    app.name = f.name;
    app.bundleID = f.id;
    app.size = f.size;
    app.used = f.used;
    app.flatpak = f.where;
    app.icon = f.icon;
    return app;
}

std::optional<InstalledApp> InstalledApp::read(platform::System& sys, const std::string& url) {
    const std::optional<std::string> id = sys.bundleIdentifier(url);
    if (!id || !listed(*id)) return std::nullopt;
    InstalledApp app;
    app.url = url;
    app.used = sys.lastUsedDate(url);
    const std::string_view file = platform::lastComponent(url);
    const std::string_view ext = extension(file);
    app.name = std::string(ext.empty() ? file : file.substr(0, file.size() - ext.size() - 1));
    app.bundleID = *id;
    app.size = core::scan(url)->root().local;
    return app;
}

} // namespace apps
