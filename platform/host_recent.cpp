// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's recently-used list as the metadata index's last-used date.
#include "platform/env.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/path.h"

#include <glib.h>

#include <QByteArray>
#include <QDateTime>
#include <QXmlStreamReader>

namespace platform {

namespace {

// The local path bytes of a file URL; nothing for any other URL.
std::optional<std::string> localPath(const QStringView href) {
    const QByteArray uri = href.toUtf8();
    gchar* host = nullptr;
    gchar* file = g_filename_from_uri(uri.constData(), &host, nullptr);
    std::optional<std::string> out;
    if (file && (!host || g_strcmp0(host, "localhost") == 0)) out = file;
    g_free(file);
    g_free(host);
    return out;
}

} // namespace

std::optional<std::time_t> HostSystem::lastUsedDate(const std::string& path) {
    // The desktop's recently-used list (XBEL): bookmarks whose href is the file's
    // URL, with ISO 8601 "visited" and "modified" times. Read as a file from
    // outside: a regular file of bounded size, never a wait.
    const std::optional<std::string> data =
        readOutsideFile(dataHome() + "/recently-used.xbel", recentlyUsedCap);
    if (!data) return std::nullopt;
    const std::string wanted = tidyPath(path);
    std::optional<std::time_t> latest;
    QXmlStreamReader xml(QByteArray::fromRawData(data->data(), qsizetype(data->size())));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark") continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        // The URL's percent escapes decode to the path's bytes, so a name that is
        // not UTF-8 matches only its own entry.
        const std::optional<std::string> file = localPath(attrs.value(QLatin1String("href")));
        if (!file || tidyPath(*file) != wanted) continue;
        for (const char* key : {"visited", "modified"}) {
            const QDateTime t = QDateTime::fromString(attrs.value(QLatin1String(key)).toString(),
                                                      Qt::ISODateWithMs);
            if (!t.isValid()) continue;
            const std::time_t secs = std::time_t(t.toSecsSinceEpoch());
            if (!latest || secs > *latest) latest = secs;
        }
    }
    // A fault later in the file leaves what was read before it.
    return latest;
}

} // namespace platform
