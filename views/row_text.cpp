// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/row_text.h"

#include "core/foundation.h"
#include "platform/shown_text.h"

#include <QDateTime>
#include <QRegularExpression>

namespace views {

// Turns bilingual strings, sizes, dates and paths into the text the list rows show, and text into
// the form search compares. The overloads without a language flag ask core for the interface
// language, while those with one follow their caller. Sizes and host wording pass through platform
// before they become a QString.
QString lq(std::string_view en, std::string_view el) {
    return QString::fromStdString(core::L(en, el));
}

QString lq(platform::Text text) {
    const platform::Words w = platform::shown(text);
    return lq(w.en, w.el);
}

QString sizeq(int64_t bytes) {
    return sizeq(bytes, core::greek());
}

QString sizeq(int64_t bytes, bool greek) {
    return shownq(core::gb(bytes, greek));
}

QString shownq(const std::string& text) {
    return QString::fromStdString(platform::keepSizesWhole(text));
}

QLocale dateLocale(bool greek) {
    const QLocale system = QLocale::system();
    const QLocale::Language want = greek ? QLocale::Greek : QLocale::English;
    // Its language and territory with the locale's own data: on Linux the system
    // locale may take its language from LANGUAGE but its month names from LC_TIME.
    if (system.language() == want) return QLocale(system.language(), system.territory());
    return greek ? QLocale(QLocale::Greek, QLocale::Greece)
                 : QLocale(QLocale::English, QLocale::UnitedStates);
}

QString shortDate(std::time_t t, bool greek) {
    const QLocale locale = dateLocale(greek);
    // The locale's long date without the weekday and with short month names: the
    // abbreviated style ("MMMM d, yyyy" -> "MMM d, yyyy").
    QString format = locale.dateFormat(QLocale::LongFormat);
    // Exactly four d's mark the weekday, so the day number's "d" survives. The first branch takes
    // the separator after it, the second the one before: "dddd, MMMM d, yyyy" becomes "MMMM d,
    // yyyy".
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|[,.]?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return locale.toString(QDateTime::fromSecsSinceEpoch(qint64(t)).date(), format.trimmed());
}

QString tildePath(const std::string& path, const std::string& home) {
    // The character after the prefix must be a slash, or home "/home/ann" would also claim
    // "/home/anna/x". Home is expected without a trailing slash.
    const bool under = !home.empty() && home != "/" && path.compare(0, home.size(), home) == 0 &&
                       (path.size() == home.size() || path[home.size()] == '/');
    if (!under) return QString::fromStdString(path);
    return QStringLiteral("~") + QString::fromStdString(path.substr(home.size()));
}

// "/a/b" gives "/a" and "/a" gives "/"; a name without a slash gives an empty string.
std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Decomposing comes first because a precomposed "ά" holds no separate mark to drop. Fold both the
// query and the text, or they won't match.
QString folded(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (QChar c : decomposed) {
        const QChar::Category k = c.category();
        if (k == QChar::Mark_NonSpacing || k == QChar::Mark_SpacingCombining ||
            k == QChar::Mark_Enclosing)
            continue;
        out.append(c);
    }
    return out.toCaseFolded();
}

QString movingText() {
    return lq("Moving to the Trash…", "Πάει στον Κάδο…");
}

} // namespace views
