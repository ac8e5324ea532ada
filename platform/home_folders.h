// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where this host keeps the folders that a Mac home keeps in places of its own:
// the tools' caches in the XDG cache folder, the personal folders where the XDG
// user folders name them. Every other home-relative location keeps its Mac path.
// Nothing here creates a folder.

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// $XDG_CACHE_HOME when set and absolute (trailing slashes left out), else
// home + "/.cache".
std::string cacheFolder(const std::string& home);
// $XDG_CONFIG_HOME the same way, else home + "/.config".
std::string configFolder(const std::string& home);
// $XDG_DATA_HOME the same way, else home + "/.local/share".
std::string dataFolder(const std::string& home);

// The host's place for what a Mac home keeps at `rel` (relative to the home):
// "Library/Caches/Google/Chrome", "Library/Caches/pip" and
// "Library/Caches/org.swift.swiftpm" are the cache folder's "google-chrome", "pip"
// and "org.swift.swiftpm"; any other location is home + "/" + rel.
std::string homeLocation(const std::string& home, const std::string& rel);

// Where Flatpak keeps an app's own data, configuration and cache, which stay when
// the app is uninstalled: home + "/.var/app/" + id.
std::string flatpakDataFolder(const std::string& home, std::string_view id);

// The personal folders Downloads, Movies, Desktop, Documents and Music, in this
// order, where this host keeps them: the XDG user folders DOWNLOAD, VIDEOS,
// DESKTOP, DOCUMENTS and MUSIC of configFolder(home) + "/user-dirs.dirs", each
// unset one at its default (home + "/Downloads", "/Videos", "/Desktop",
// "/Documents", "/Music"). A folder that is the home folder itself is left out, and
// so is a second name for a folder already listed or one inside another of them.
// The file is read anew at each call.
std::vector<std::string> personalFolders(const std::string& home);

// The same from the given text of a user-dirs.dirs file.
std::vector<std::string> personalFolders(const std::string& home, std::string_view userDirs);

} // namespace platform
