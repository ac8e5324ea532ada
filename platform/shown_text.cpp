// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/shown_text.h"

#include <cctype>

namespace platform {

namespace {

constexpr std::string_view units[] = {"bytes", "byte", "KB", "MB", "GB", "TB", "PB", "EB"};
// The byte-count texts of 0 in both languages.
constexpr std::string_view zeros[] = {"Zero", "Μηδέν"};

// Part of a word: a letter or digit, or any byte of a non-ASCII character.
bool wordByte(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || u >= 0x80;
}

} // namespace

std::string keepSizesWhole(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ' || i == 0) {
            out += text[i];
            continue;
        }
        const std::string_view before = text.substr(0, i), after = text.substr(i + 1);
        bool number = std::isdigit(static_cast<unsigned char>(before.back())) != 0;
        for (std::string_view z : zeros)
            if (before.ends_with(z) &&
                (before.size() == z.size() || !wordByte(before[before.size() - z.size() - 1])))
                number = true;
        bool unit = false;
        for (std::string_view u : units)
            if (after.starts_with(u) && (after.size() == u.size() || !wordByte(after[u.size()])))
                unit = true;
        out += number && unit ? "\u00A0" : " ";
    }
    return out;
}

} // namespace platform
