// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The catalogue of cache and log folders that may be emptied.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class System;
}

namespace cleanup {

// One catalogue entry. Its identity is `path`.
struct Junk {
    std::string name;
    std::string note;               // in the language the catalogue was built in
    std::string path;               // absolute ("/...") or relative to the home folder
    std::optional<std::string> app; // bundle identifier of the owning application
    std::string appName;
    std::optional<int64_t> size; // local bytes, absent until measured

    const std::string& id() const { return path; }

    // The folder's location: `path` itself when absolute, else where this host keeps
    // the home-relative `path` (platform::homeLocation). Links are not resolved.
    std::string url() const;

    // True when `app` is present and an application with it is running.
    bool running(platform::System& sys) const;

    // Empties the folder after the safety checks against the process catalogue
    // (all()). The number of items that could not be deleted; a refusal deletes
    // nothing and gives 1.
    // `removed`, when given, counts the items removed so far while it runs.
    [[nodiscard]] int empty(platform::System& sys, std::atomic<int64_t>* removed = nullptr) const;
    // The same, checking membership against `catalogue`.
    [[nodiscard]] int empty(platform::System& sys, const std::vector<Junk>& catalogue,
                            std::atomic<int64_t>* removed = nullptr) const;

    // Deletes every immediate child of the folder at url, hidden ones too, never the
    // folder itself; the number of children that could not be deleted. A folder that
    // cannot be listed counts as empty (0); one reached through a link is refused (1).
    [[nodiscard]] static int emptyContents(platform::System& sys, const std::string& url);

    // The process catalogue: built on first use, in the interface language, from
    // the entries whose folder existed then; never rebuilt during the run.
    static const std::vector<Junk>& all(platform::System& sys);
};

// The six candidate entries in display order, notes in the given language.
std::vector<Junk> candidates(platform::System& sys, bool greek);

// The candidates whose folder exists now (a link counts when its target exists).
std::vector<Junk> catalogue(platform::System& sys, bool greek);

// home + "/" + rel (a single "/" when the home folder is the root).
std::string homePath(const std::string& rel);

// Entry 1's path: the custom DerivedData location from Xcode's preferences when it
// is an absolute path ending in "/DerivedData", else the default under the home.
std::string derivedDataPath(platform::System& sys);

} // namespace cleanup
