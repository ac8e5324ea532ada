// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/section.h"

namespace model {

// Converts sections to raw strings and back; sectionFromRaw searches rawValue's own results, so
// the spellings live in this switch alone.
std::string_view rawValue(Section s) {
    switch (s) {
    case Section::overview:
        return "overview";
    case Section::cloud:
        return "cloud";
    case Section::junk:
        return "junk";
    case Section::large:
        return "large";
    case Section::apps:
        return "apps";
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return "overview";
}

std::optional<Section> sectionFromRaw(std::string_view raw) {
    // A section missing from allSections would never be found here.
    for (Section s : allSections)
        if (rawValue(s) == raw) return s;
    return std::nullopt;
}

} // namespace model
