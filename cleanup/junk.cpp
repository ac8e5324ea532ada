// SPDX-License-Identifier: GPL-3.0-or-later
#include "cleanup/junk.h"

#include "core/foundation.h"
#include "platform/home_folders.h"
#include "platform/system.h"

#include <cerrno>

namespace cleanup {

namespace {

constexpr const char* xcodeDomain = "com.apple.dt.Xcode";
constexpr const char* defaultDerivedData = "Library/Developer/Xcode/DerivedData";

bool endsWith(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() &&
           s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The count of an emptying: its failures, 1 for a refusal, 0 for no folder.
int emptied(const platform::Result<int>& result) {
    // Why this cannot reach outside the folder: emptyFolder opens url once with no
    // link followed in any component and removes each child relative to that
    // descriptor, never by path again, never following a link below it and never
    // into another file system; url itself is never removed.
    if (result) return result.value();
    // Not opened because a link is on the way or another folder stands there now:
    // refused, nothing deleted. A folder that is missing or cannot be listed counts
    // as empty.
    const int64_t code = result.error().code;
    return code == ELOOP || code == ESTALE ? 1 : 0;
}

} // namespace

std::string homePath(const std::string& rel) {
    const std::string& h = core::home();
    return (h == "/" ? std::string() : h) + "/" + rel;
}

std::string derivedDataPath(platform::System& sys) {
    const auto v = sys.appPreference(xcodeDomain, "IDECustomDerivedDataLocation");
    if (v && v->kind == platform::PrefValue::Kind::text && !v->s.empty() && v->s[0] == '/' &&
        endsWith(v->s, "/DerivedData"))
        return v->s;
    return defaultDerivedData;
}

std::vector<Junk> candidates(platform::System& sys, bool el) {
    auto L = [el](const char* en, const char* gr) { return std::string(el ? gr : en); };
    const std::string redownload =
        L("Packages that download again when needed", "Πακέτα που ξανακατεβαίνουν όταν χρειαστούν");
    return {
        {"Xcode DerivedData",
         L("The next build will take longer", "Το επόμενο build θα αργήσει περισσότερο"),
         derivedDataPath(sys), std::string(xcodeDomain), "Xcode", std::nullopt},
        {"Chrome",
         L("Temporary page files. Passwords, history and sign-ins stay",
           "Προσωρινά αρχεία σελίδων. Μένουν κωδικοί, ιστορικό και συνδέσεις"),
         "Library/Caches/Google/Chrome", std::string("com.google.Chrome"), "Chrome", std::nullopt},
        {"Adobe logs", L("Log files", "Αρχεία καταγραφής"), "Library/Logs/Adobe", std::nullopt, "",
         std::nullopt},
        {"npm", redownload, ".npm/_cacache", std::nullopt, "", std::nullopt},
        {"pip", redownload, "Library/Caches/pip", std::nullopt, "", std::nullopt},
        {"Swift packages", redownload, "Library/Caches/org.swift.swiftpm", std::nullopt, "",
         std::nullopt},
    };
}

std::vector<Junk> catalogue(platform::System& sys, bool el) {
    std::vector<Junk> out;
    for (Junk& j : candidates(sys, el))
        if (sys.exists(j.url())) out.push_back(std::move(j));
    return out;
}

const std::vector<Junk>& Junk::all(platform::System& sys) {
    // A function-local static is initialised exactly once, even when several
    // threads ask first at the same time.
    static const std::vector<Junk> value = catalogue(sys, core::greek());
    return value;
}

std::string Junk::url() const {
    // The catalogue keeps the Mac paths; the platform knows where this host keeps
    // the folder (Chrome's, pip's and SwiftPM's caches lie in the XDG cache folder).
    return !path.empty() && path[0] == '/' ? path : platform::homeLocation(core::home(), path);
}

bool Junk::running(platform::System& sys) const {
    return app && sys.runningCount(*app) > 0;
}

int Junk::empty(platform::System& sys, std::atomic<int64_t>* removed) const {
    return empty(sys, all(sys), removed);
}

int Junk::empty(platform::System& sys, const std::vector<Junk>& catalogue,
                std::atomic<int64_t>* removed) const {
    const std::string where = url();
    // The folder the checks below are about. The emptying opens the path again
    // without following any link and goes ahead only if it reaches this same folder,
    // so nothing swapped in after the checks is emptied instead.
    const std::optional<platform::FileID> judged = sys.fileID(where);
    const std::string resolved = sys.resolvedPath(where);
    if (running(sys)) return 1;
    // A link anywhere on the way (the home folder's own path included) could point
    // the deletion at some other folder. The opening of the folder refuses one too,
    // should it appear after this check.
    if (resolved != where) return 1;
    // Deleting inside iCloud Drive's storage would delete on every device.
    if (resolved.find("/Mobile Documents") != std::string::npos) return 1;
    bool listed = false;
    for (const Junk& j : catalogue) listed = listed || j.path == path;
    if (!listed) return 1;
    // Nothing there: the listing fails.
    if (!judged) return 0;
    return emptied(sys.emptyFolder(where, judged, removed));
}

int Junk::emptyContents(platform::System& sys, const std::string& url) {
    return emptied(sys.emptyFolder(url, std::nullopt));
}

} // namespace cleanup
