// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts people read that name something of a Mac ("this Mac", "Finder", "macOS",
// a System Settings pane), each with the words this host shows in its place. Only the
// window, its alerts, the tray menu and the notification take this host's words; the
// command line keeps a Mac's, byte for byte, since scripts read it.

#include <string_view>

namespace platform {

enum class Text {
    menuCloudSize,       // the tray menu's "iCloud Drive on this Mac: {size}"
    keepClear,           // the automatic mode's name
    autoHint,            // the line under the automatic mode's switch
    welcomeHeadline,     // the welcome sheet's first sentence
    welcomePinText,      // the welcome's point on what stays
    welcomeAuto,         // the welcome's automatic-mode switch
    welcomeAccess,       // the welcome's line beside "Start"
    overviewTitle,       // the overview's title when nothing is found or running
    overviewCloudDetail, // the overview's iCloud Drive card
    cloudHeader,         // "{local} on this Mac, {total} in total"
    cloudUnreadable,     // iCloud Drive's folder is there but cannot be read ({reason})
    cloudMissing,        // iCloud Drive's folder does not exist
    optimizeOff,         // Optimize Mac Storage is off
    cloudEmpty,          // an iCloud Drive folder with nothing stored here
    keptNote,            // the note of a row kept by Keep Downloaded
    revealButton,        // the row button that shows an item in the file manager
    largeFolders,        // the large-file section's line naming the folders searched
    largeAccess,         // the large-file search's start panel
    backupsNote,         // the note of the device backups' place
    trashNote,           // the note of the Trash's place
    keptSummary,         // "{size} stayed because of Keep Downloaded." after {size}
    refusedSummary,      // "macOS refused: {n}" before {n}
    uninstallPartial,    // " macOS did not allow {k} related items."
    loginErrorPrefix,    // before the reason a login item could not be added
    undoHint,            // how to bring departed documents back
};
inline constexpr int textCount = int(Text::undoHint) + 1;

// A text in both interface languages.
struct Words {
    std::string_view en;
    std::string_view el;
    std::string_view in(bool greek) const { return greek ? el : en; }
};

// What this host shows. An empty text is one this host leaves out (it would point to
// a setting or permission the host does not have): the view shows nothing for it.
Words shown(Text text);

// The text as a Mac words it, which is also what the command line prints.
Words macWording(Text text);

} // namespace platform
