// SPDX-License-Identifier: GPL-3.0-or-later
// Preferences as property lists: other applications' domains in
// ~/Library/Preferences, read only; the application's own defaults in the XDG
// configuration folder, changed under a lock.
#include "platform/env.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/own_file.h"
#include "platform/plist.h"

#include <QByteArray>
#include <QXmlStreamReader>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

std::string preferencesFolder() {
    return homeFolder() + "/Library/Preferences";
}

std::string defaultsFile() {
    return configHome() + "/" + appID + ".plist";
}

namespace {

// How long a save waits for another writer's lock before it gives up.
constexpr int lockWaitMs = 5000;

std::string domainFile(const std::string& domain) {
    return preferencesFolder() + "/" + domain + ".plist";
}

// A decimal integer that fits a signed 64-bit number, blanks around it allowed.
bool isInt64(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    return ec == std::errc() && end == text.data() + text.size();
}

// Keys of the top-level dictionary of an XML property list whose <integer> text
// is no signed 64-bit number. libplist reads such a text without complaint ("abc"
// as 0, "12abc" as 12, too large as the largest value), so the text is checked
// here and such a value counts as of no known type.
std::set<std::string> badIntegers(const std::string& data) {
    std::set<std::string> bad;
    if (plist_is_binary(data.data(), uint32_t(data.size()))) return bad;
    QXmlStreamReader xml(QByteArray::fromRawData(data.data(), qsizetype(data.size())));
    int depth = 0; // 1 plist, 2 its dictionary, 3 the dictionary's entries
    std::optional<std::string> key;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::EndElement) --depth;
        if (t != QXmlStreamReader::StartElement) continue;
        if (++depth != 3) continue;
        if (xml.name() == u"key") {
            key = xml.readElementText().toStdString();
            --depth;
            continue;
        }
        if (key && xml.name() == u"integer") {
            if (!isInt64(xml.readElementText().toStdString())) bad.insert(*key);
            --depth;
        }
        key.reset();
    }
    return bad;
}

std::optional<PrefValue> valueOf(plist_t v) {
    if (!v) return std::nullopt;
    PrefValue out;
    switch (plist_get_node_type(v)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(v, &b);
        out = PrefValue::ofBool(b != 0);
        break;
    }
    case PLIST_UINT: {
        // libplist keeps 64 bits and whether they are a signed number or an unsigned
        // one above 2^63 - 1, and shows which only in the text it writes: the number
        // is read back from that text, and one that does not fit is of no known type.
        char* xml = nullptr;
        uint32_t len = 0;
        plist_to_xml(v, &xml, &len);
        const std::string text = xml ? std::string(xml, len) : std::string();
        plist_to_xml_free(xml);
        const size_t open = text.find("<integer>"), close = text.find("</integer>");
        int64_t i = 0;
        if (open == std::string::npos || close == std::string::npos || close < open) break;
        const char* first = text.data() + open + 9;
        const char* last = text.data() + close;
        const auto [end, ec] = std::from_chars(first, last, i);
        if (ec == std::errc() && end == last) out = PrefValue::ofInt(i);
        break;
    }
    case PLIST_REAL: {
        out.kind = PrefValue::Kind::real;
        plist_get_real_val(v, &out.d);
        break;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(v, &s);
        out = PrefValue::ofText(s ? s : "");
        free(s);
        break;
    }
    default:
        out.kind = PrefValue::Kind::other;
    }
    return out;
}

// The stored value of key in the property list at file. A file that is not a
// readable regular file of bounded size (outside_file.h) holds nothing: the caller
// then takes its default.
std::optional<PrefValue> read(const std::string& file, const std::string& key) {
    const std::optional<std::string> data = readOutsideFile(file, plistCap);
    if (!data || data->empty()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_memory(data->data(), uint32_t(data->size()), &raw);
    const Plist root(raw);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
    std::optional<PrefValue> v = valueOf(plist_dict_get_item(root.get(), key.c_str()));
    if (v && v->kind == PrefValue::Kind::integer && badIntegers(*data).count(key)) v = PrefValue{};
    return v;
}

// An exclusive lock on "<file>.lock" across one read-change-write, so that two
// processes saving at once both keep their change. The wait is bounded: a writer
// that hangs while holding it costs a later save, never the program.
class SaveLock {
public:
    explicit SaveLock(const std::string& file) {
        fd_ = open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) break;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const int64_t waited =
                (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (waited > lockWaitMs) break;
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
    ~SaveLock() {
        if (fd_ >= 0) close(fd_); // closing releases the lock
    }
    SaveLock(const SaveLock&) = delete;
    SaveLock& operator=(const SaveLock&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

// Temporary files of earlier saves that died before their rename. Every save runs
// under the lock, so while it is held no such name belongs to a live writer.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
    const std::string prefix = name + tempMark;
    const int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return;
    DIR* d = fdopendir(dfd);
    if (!d) {
        close(dfd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* e = readdir(d))
        if (std::string_view(e->d_name).substr(0, prefix.size()) == prefix)
            stale.emplace_back(e->d_name);
    // Only names of this file's own temporaries, inside this folder, are removed.
    for (const std::string& s : stale) unlinkat(dirfd(d), s.c_str(), 0);
    closedir(d);
}

} // namespace

std::optional<PrefValue> HostSystem::appPreference(const std::string& domain,
                                                   const std::string& key) {
    return read(domainFile(domain), key);
}

bool HostSystem::hasAppDomain(const std::string& domain) {
    struct stat st {};
    // A file that is there but cannot be looked at still is a domain.
    return lstat(domainFile(domain).c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

std::optional<PrefValue> HostSystem::defaultsValue(const std::string& key) {
    return read(defaultsFile(), key);
}

void HostSystem::setDefaultsValue(const std::string& key, const PrefValue& value) {
    plist_t node = nullptr;
    switch (value.kind) {
    case PrefValue::Kind::boolean:
        node = plist_new_bool(value.b);
        break;
    case PrefValue::Kind::integer:
        node = plist_new_uint(uint64_t(value.i)); // written as the signed number
        break;
    case PrefValue::Kind::real:
        node = plist_new_real(value.d);
        break;
    case PrefValue::Kind::text:
        node = plist_new_string(value.s.c_str());
        break;
    case PrefValue::Kind::other:
        return;
    }
    const Plist owned(node);
    const std::string folder = configHome();
    const std::string file = defaultsFile();
    if (makeFolders(folder) != 0) return;
    const SaveLock lock(file);
    if (!lock.held()) return;
    removeStaleTemporaries(folder, std::string(appID) + ".plist");
    Plist root = readPlist(file);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT) root = Plist(plist_new_dict());
    plist_dict_set_item(root.get(), key.c_str(), plist_copy(owned.get()));
    writePlistAtomically(file, root.get());
}

} // namespace platform
