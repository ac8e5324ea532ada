// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/uninstall.h"

#include "core/foundation.h"
#include "core/refusal.h"

namespace apps {

platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                    const Trashed& trashed) {
    return uninstall(sys, app, trashed, core::greek());
}

platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                    const Trashed& trashed, bool greek) {
    return uninstall(sys, app, trashed, greek, core::home() + "/Library");
}

platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                    const Trashed& trashed, bool greek,
                                    const std::string& library) {
    auto refuse = [&](const char* en, const char* el) -> platform::Result<int64_t> {
        return core::refusal(greek ? el : en);
    };
    // Both tests are made now, not when the inventory was gathered.
    if (app.ownUninstaller())
        return refuse("Use Adobe’s uninstaller.",
                      "Χρησιμοποίησε το πρόγραμμα απεγκατάστασης της Adobe.");
    if (app.running(sys)) return refuse("It is open.", "Είναι ανοιχτή.");

    // Taken before anything moves. Each leftover is one name built from a safe
    // identifier inside a fixed Library folder (or the home's .var/app folder), and
    // the bundle is the record's own path: every move stays with these items. A move to the Trash
    // renames the item itself, so a leftover that is a link goes without what it points to.
    const std::vector<std::string> leftovers = app.leftovers(sys, library);
    auto report = [&](const platform::Result<std::string>& moved) {
        if (trashed && !moved.value().empty()) trashed(moved.value());
    };
    if (app.flatpak) {
        // Flatpak removes its app itself and for good (it can be installed again
        // from its remote); a refusal or failure leaves everything in place.
        if (std::optional<platform::Error> failed = sys.uninstallFlatpak(*app.flatpak))
            return *failed;
    } else {
        platform::Result<std::string> bundle = sys.trash(app.url);
        if (!bundle) return bundle.error();
        report(bundle);
    }
    int64_t failures = 0;
    for (const std::string& item : leftovers) {
        platform::Result<std::string> moved = sys.trash(item);
        if (moved)
            report(moved);
        else
            ++failures;
    }
    return failures;
}

} // namespace apps
