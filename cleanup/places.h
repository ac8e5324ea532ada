// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Places that are measured and shown, never emptied.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class System;
}

namespace cleanup {

// One view-only place. Its identity is `path`, relative to the home folder (only
// the Trash may lie elsewhere, when the system keeps it outside the home).
struct Place {
    std::string name;
    std::string note;
    std::string path;
    std::optional<int64_t> size; // local bytes, absent until measured

    const std::string& id() const { return path; }
    // home + "/" + path, or path itself when absolute.
    std::string url() const;
};

// The four candidate places in display order, texts in the given language, kept
// only when something exists at their location now.
std::vector<Place> places(platform::System& sys, bool greek);

} // namespace cleanup
