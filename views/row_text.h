// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts the list rows show: the language's pick, dates in the user's locale, paths
// with the home folder as "~", and the folded form that search compares.

#include "platform/wording.h"

#include <QLocale>
#include <QString>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace views {

// The English or the Greek text as a QString, by the interface language.
QString lq(std::string_view en, std::string_view el);
// The text in this host's words (platform/wording.h), in the interface language.
QString lq(platform::Text text);

// A byte count's text with its number bound to its unit by a no-break space.
QString sizeq(int64_t bytes);
QString sizeq(int64_t bytes, bool greek);
// A text of the model for the screen: each size in it kept whole (no-break spaces).
QString shownq(const std::string& text);

// A row's note while its item goes to the Trash (a large file, an uninstalled app).
QString movingText();

// The locale dates are written in: the system's when it speaks the interface
// language, else that language's own (Greek of Greece, English of the US).
QLocale dateLocale(bool greek);

// The date alone, abbreviated ("Jan 5, 2024", "5 Ιαν 2024"), in local time.
QString shortDate(std::time_t t, bool greek);

// The path with a leading home folder written as "~".
QString tildePath(const std::string& path, const std::string& home);

// The folder part of a path (no trailing slash; "/" for a top-level item).
std::string folderOf(const std::string& path);

// The text as search compares it: without case and without accents (decomposed,
// combining marks dropped, case folded), so "ά" and "Α" both read "α".
QString folded(const QString& text);

} // namespace views
