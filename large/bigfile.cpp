// SPDX-License-Identifier: GPL-3.0-or-later
#include "large/bigfile.h"

#include "core/foundation.h"
#include "core/node.h"
#include "core/refusal.h"
#include "platform/home_folders.h"

#include <algorithm>

namespace large {

namespace {

// The last extension of a name in lower case; a leading dot starts no extension.
std::string extension(std::string_view name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return ext;
}

// The latest of the modification date, the date added and the recently-used
// date; the current time when none is known, so such a file never counts as old.
std::time_t lastUsed(platform::System& sys, const std::string& url) {
    const platform::ItemDates d = sys.dates(url);
    std::optional<std::time_t> latest;
    for (const auto& t : {d.modified, d.added, sys.lastUsedDate(url)})
        if (t && (!latest || *t > *latest)) latest = t;
    return latest ? *latest : std::time(nullptr);
}

BigFile finding(platform::System& sys, const core::Node& node) {
    std::string url = node.path();
    const std::time_t used = lastUsed(sys, url);
    const bool synced = inICloud(sys, url);
    return {std::move(url), node.local, used, synced};
}

void walk(platform::System& sys, const core::Node& folder, std::vector<BigFile>& out) {
    for (const core::Node& child : folder.children()) {
        // Children come largest first: once one is below the threshold, so is every
        // later one, and a folder below it holds nothing that reaches it.
        if (child.local < BigFile::minimum) break;
        if (!child.isDir()) {
            out.push_back(finding(sys, child));
            continue;
        }
        const std::string ext = extension(child.name());
        if (BigFile::skip().count(ext)) continue;
        if (child.name().front() == '.') continue;
        if (!ext.empty() && sys.isPackage(child.path()).value_or(false)) {
            out.push_back(finding(sys, child));
            continue;
        }
        walk(sys, child, out);
    }
}

} // namespace

const std::set<std::string>& BigFile::skip() {
    static const std::set<std::string> value = {"photoslibrary", "musiclibrary", "tvlibrary", "app",
                                                "sparsebundle"};
    return value;
}

std::vector<std::string> defaultRoots() {
    return platform::personalFolders(core::home());
}

std::vector<BigFile> BigFile::find(platform::System& sys,
                                   const std::optional<std::vector<std::string>>& roots) {
    std::vector<BigFile> out;
    for (const std::string& root : roots ? *roots : defaultRoots()) {
        const core::TreePtr tree = core::scan(root);
        walk(sys, tree->root(), out);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const BigFile& a, const BigFile& b) { return a.size > b.size; });
    return out;
}

bool inICloud(platform::System& sys, const std::string& url) {
    if (sys.isUbiquitousItem(url)) return true;
    return sys.resolvedPath(url).find("/Library/Mobile Documents/") != std::string::npos;
}

std::string syncsWithICloud(bool el) {
    return el ? "Αυτό το αρχείο συγχρονίζεται με iCloud, οπότε το Roomwell δεν το πετάει."
              : "This file syncs with iCloud, so Roomwell does not throw it away.";
}

platform::Result<std::string> BigFile::trash(platform::System& sys) const {
    // Moving an iCloud item to the Trash would remove it from every device.
    if (inICloud(sys, url)) return core::refusal(syncsWithICloud(core::greek()));
    // The system's Trash moves the item at url itself (a link as a link), nothing
    // beside or behind it.
    return sys.trash(url);
}

} // namespace large
