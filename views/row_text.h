#pragma once
// Texts the list rows show: the language's pick, dates in the user's locale, paths
// with the home folder as "~", and the folded form that search compares.

#include <QLocale>
#include <QString>

#include <ctime>
#include <string>
#include <string_view>

namespace views {

// The English or the Greek text as a QString, by the interface language.
QString lq(std::string_view en, std::string_view el);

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
