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

#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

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

struct RecentList {
    std::mutex lock;
    bool parsed = false;
    // The file's identity when it was parsed: a change of any makes it parse again.
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0, changed = 0;
    // The latest "visited" or "modified" time of each local path, tidied.
    std::unordered_map<std::string, std::time_t> latest;
};

std::shared_ptr<RecentList> makeRecentList() {
    return std::make_shared<RecentList>();
}

namespace {

int64_t nanoseconds(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The desktop's recently-used list (XBEL): bookmarks whose href is the file's URL,
// with ISO 8601 "visited" and "modified" times. Read as a file from outside: a
// regular file of bounded size, never a wait. A fault later in the file leaves
// what was read before it.
void parse(const std::string& data, RecentList& list) {
    QXmlStreamReader xml(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"bookmark") continue;
        const QXmlStreamAttributes attrs = xml.attributes();
        // The URL's percent escapes decode to the path's bytes, so a name that is
        // not UTF-8 matches only its own entry.
        const std::optional<std::string> file = localPath(attrs.value(QLatin1String("href")));
        if (!file) continue;
        for (const char* key : {"visited", "modified"}) {
            const QDateTime t = QDateTime::fromString(attrs.value(QLatin1String(key)).toString(),
                                                      Qt::ISODateWithMs);
            if (!t.isValid()) continue;
            const std::time_t secs = std::time_t(t.toSecsSinceEpoch());
            auto [it, fresh] = list.latest.try_emplace(tidyPath(*file), secs);
            if (!fresh && secs > it->second) it->second = secs;
        }
    }
}

} // namespace

std::optional<std::time_t> HostSystem::lastUsedDate(const std::string& path) {
    const std::string file = dataHome() + "/recently-used.xbel";
    RecentList& list = *recent_;
    const std::lock_guard<std::mutex> hold(list.lock);
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        list.parsed = false;
        list.latest.clear();
        return std::nullopt;
    }
    if (!list.parsed || st.st_dev != list.device || st.st_ino != list.inode ||
        st.st_size != list.size || nanoseconds(st.st_mtim) != list.modified ||
        nanoseconds(st.st_ctim) != list.changed) {
        list.latest.clear();
        list.parsed = true;
        list.device = st.st_dev;
        list.inode = st.st_ino;
        list.size = st.st_size;
        list.modified = nanoseconds(st.st_mtim);
        list.changed = nanoseconds(st.st_ctim);
        if (const std::optional<std::string> data = readOutsideFile(file, recentlyUsedCap))
            parse(*data, list);
    }
    const auto it = list.latest.find(tidyPath(path));
    if (it == list.latest.end()) return std::nullopt;
    return it->second;
}

} // namespace platform
