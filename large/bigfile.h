// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Large files in the user's personal folders, and moving one to the Trash.

#include "platform/system.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace large {

// One finding: a file, or a package folder listed whole. Its identity is `url`.
struct BigFile {
    std::string url;
    int64_t size = 0;     // local bytes (the tree node's figure), not the length
    std::time_t used = 0; // last use
    bool synced = false;  // inICloud at the time of the search

    const std::string& id() const { return url; }

    // A node qualifies when its local bytes are at least this many.
    static constexpr int64_t minimum = 100000000;

    // Folder extensions that are neither listed nor entered.
    static const std::set<std::string>& skip();

    // Searches the roots (the five default roots when absent) and gives the
    // findings largest first; equal sizes keep the order they were found in.
    static std::vector<BigFile> find(platform::System& sys,
                                     const std::optional<std::vector<std::string>>& roots = {});

    // Moves the item to the user's Trash: the path it received there (empty when
    // the system reports none). Refuses an item in iCloud (tested now, not from
    // `synced`) with a refusal error; passes on the system's error otherwise.
    [[nodiscard]] platform::Result<std::string> trash(platform::System& sys) const;
};

// Downloads, Movies, Desktop, Documents and Music, in this order, where this host
// keeps them (platform::personalFolders); one that is the home itself is left out.
std::vector<std::string> defaultRoots();

// True when the item belongs to iCloud Drive: reported ubiquitous, or its path with
// links resolved lies inside "/Library/Mobile Documents/".
bool inICloud(platform::System& sys, const std::string& url);

// The refusal's text for an item in iCloud, in the given language.
std::string syncsWithICloud(bool greek);

} // namespace large
