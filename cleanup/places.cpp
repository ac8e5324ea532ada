// SPDX-License-Identifier: GPL-3.0-or-later
#include "cleanup/places.h"

#include "cleanup/junk.h"
#include "platform/system.h"
#include "platform/wording.h"

namespace cleanup {

std::string Place::url() const {
    return !path.empty() && path[0] == '/' ? path : homePath(path);
}

namespace {

// The user's Trash as the system places it, relative to the home folder when it
// lies inside (".Trash" on a Mac, ".local/share/Trash/files" on this host).
std::string trashPath(platform::System& sys) {
    const std::string trash = sys.trashFolder();
    const std::string prefix = homePath("");
    if (trash.size() > prefix.size() && trash.compare(0, prefix.size(), prefix) == 0)
        return trash.substr(prefix.size());
    return trash.empty() ? ".Trash" : trash;
}

} // namespace

std::vector<Place> places(platform::System& sys, bool el) {
    auto L = [el](const char* en, const char* gr) { return std::string(el ? gr : en); };
    // The places are shown only in the window, so their notes are this host's words.
    auto W = [el](platform::Text text) { return std::string(platform::shown(text).in(el)); };
    const std::vector<Place> all = {
        {L("Xcode simulators", "Προσομοιωτές Xcode"),
         L("Virtual devices and their data", "Εικονικές συσκευές με τα δεδομένα τους"),
         "Library/Developer/CoreSimulator", std::nullopt},
        {L("iPhone and iPad backups", "Αντίγραφα iPhone και iPad"), W(platform::Text::backupsNote),
         "Library/Application Support/MobileSync/Backup", std::nullopt},
        {"Codex", L("Sessions and data", "Συνεδρίες και δεδομένα"), ".codex", std::nullopt},
        {L("Trash", "Κάδος"), W(platform::Text::trashNote), trashPath(sys), std::nullopt},
    };
    std::vector<Place> out;
    for (const Place& p : all)
        if (sys.exists(p.url())) out.push_back(p);
    return out;
}

} // namespace cleanup
