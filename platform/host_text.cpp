// SPDX-License-Identifier: GPL-3.0-or-later
// Texts the system provides: its version and dates in the user's locale.
#include "platform/host.h"

#include <QDateTime>
#include <QLocale>
#include <QSysInfo>

namespace platform {

namespace {
QDateTime local(std::time_t t) {
    return QDateTime::fromSecsSinceEpoch(qint64(t));
}
} // namespace

std::string HostSystem::osVersion() {
    return QSysInfo::prettyProductName().toStdString();
}

std::string HostSystem::numericDate(std::time_t t) {
    return QLocale::system().toString(local(t).date(), QLocale::ShortFormat).toStdString();
}

std::string HostSystem::mediumDate(std::time_t t) {
    // The locale's medium form: abbreviated month name, day and year.
    const QLocale loc = QLocale::system();
    QString format = loc.dateFormat(QLocale::LongFormat);
    format.replace(QLatin1String("dddd, "), QString()).replace(QLatin1String("dddd "), QString());
    format.replace(QLatin1String("MMMM"), QLatin1String("MMM"));
    return loc.toString(local(t).date(), format).toStdString();
}

std::string HostSystem::shortTime(std::time_t t) {
    return QLocale::system().toString(local(t).time(), QLocale::ShortFormat).toStdString();
}

} // namespace platform
