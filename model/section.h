// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's five sections, in sidebar order, with their raw values.

#include <array>
#include <optional>
#include <string_view>

namespace model {

enum class Section { overview, cloud, junk, large, apps };

inline constexpr std::array<Section, 5> allSections = {
    Section::overview, Section::cloud, Section::junk, Section::large, Section::apps};

std::string_view rawValue(Section s);
// Exactly one of the five raw values, compared character for character.
std::optional<Section> sectionFromRaw(std::string_view raw);

} // namespace model
