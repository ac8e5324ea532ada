// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/env.h"

#include "platform/home_folders.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

// Finds where the user's folders lie, which language the interface speaks and how full a volume
// is, from environment variables, the password database and system calls. Both configHome and
// dataHome start from homeFolder, with trailing slashes removed first. The language decision runs
// from preferredLanguages through greekFromLanguages to interfaceGreek, which keeps its first
// answer.
std::string homeFolder() {
    if (const char* h = std::getenv("HOME"); h && h[0] == '/') return h;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

namespace {

std::string homeWithoutTrailingSlashes() {
    std::string home = homeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    return home;
}

} // namespace

std::string configHome() {
    return configFolder(homeWithoutTrailingSlashes());
}

std::string dataHome() {
    return dataFolder(homeWithoutTrailingSlashes());
}

std::vector<std::string> preferredLanguages() {
    std::vector<std::string> list;
    auto set = [](const char* name) -> const char* {
        const char* v = std::getenv(name);
        return v && *v ? v : nullptr;
    };
    if (const char* lang = set("LANGUAGE")) {
        std::string all = lang;
        size_t start = 0;
        // An empty entry is skipped, so "el::en" gives "el" and "en". The last entry sets start to
        // size + 1, which ends the loop; a value of only colons leaves the list empty and falls
        // through to the variables below.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            if (end > start) list.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        if (!list.empty()) return list;
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* v = set(name)) return {v};
    return list;
}

bool greekFromLanguages(const std::vector<std::string>& languages) {
    for (const std::string& tag : languages) {
        // The language is the tag up to its region, encoding or modifier.
        std::string_view lang(tag);
        // "el_GR.UTF-8" becomes "el", and a tag without any of these characters stays whole. A
        // language that is neither "el" nor "en", such as "de", leaves the decision to the next
        // entry.
        lang = lang.substr(0, lang.find_first_of("_-.@"));
        if (lang == "el") return true;
        if (lang == "en") return false;
    }
    return false;
}

bool interfaceGreek() {
    static const bool value = greekFromLanguages(preferredLanguages());
    return value;
}

std::string temporaryDirectory() {
    if (const char* t = std::getenv("TMPDIR"); t && t[0] == '/') return t;
    return "/tmp";
}

VolumeFigures volumeFigures(const std::string& path) {
    struct statfs fs {};
    if (statfs(path.c_str(), &fs) != 0) return {};
    // Both factors are widened before multiplying, so the byte count is computed in 64 bits.
    // f_bavail counts the blocks open to unprivileged users, without those reserved for root.
    return {int64_t(fs.f_bavail) * int64_t(fs.f_bsize), int64_t(fs.f_blocks) * int64_t(fs.f_bsize)};
}

void lowerThreadPriority() {
    // On Linux a nice value belongs to the thread (task) it is set for.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    // A thread already at nice 10 or higher is left as it is, so the call never raises a priority.
    if (getpriority(PRIO_PROCESS, tid) < 10) setpriority(PRIO_PROCESS, tid, 10);
}

void disableMaterialization() {}

} // namespace platform
