// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The installed applications the user may uninstall, and the files each left in
// the user's Library: the application bundles, and the apps of the Flatpak
// installations.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system.h"

namespace apps {

struct InstalledApp {
    std::string url;                 // the bundle folder, a name ending in ".app"; for a
                                     // Flatpak app its deployment folder
    std::string name;                // the bundle's file name without its extension; for a
                                     // Flatpak app the name its desktop entry gives
    std::string bundleID;            // as the bundle declares it, case kept; the app ID
    int64_t size = 0;                // local bytes of the bundle's tree; the deployment's
    std::optional<std::time_t> used; // the metadata index's last use, when known
    // Set for a Flatpak app: where it is installed. Flatpak removes such an app
    // itself; only its leftovers go to the Trash.
    std::optional<platform::FlatpakPlace> flatpak = std::nullopt;
    std::string icon = {}; // an icon file the app exports; empty for a bundle, whose icon is inside

    const std::string& id() const { return url; }

    // At least one running application has this identifier; asked afresh.
    [[nodiscard]] bool running(platform::System& sys) const;
    // The same against one look at the processes, for checking many records.
    [[nodiscard]] bool running(const platform::RunningApps& now) const;
    // The identifier, in lower case, begins with "com.adobe.".
    [[nodiscard]] bool ownUninstaller() const;
    // The application's own Library items that exist now, in a fixed order (for a
    // Flatpak app then its data folder, ~/.var/app/<id>); empty when the identifier
    // is unsafe or another copy of the application exists (another bundle, or the
    // same app in another Flatpak installation or branch).
    [[nodiscard]] std::vector<std::string> leftovers(platform::System& sys) const;
    // The same inside the given Library folder instead of the home folder's.
    [[nodiscard]] std::vector<std::string> leftovers(platform::System& sys,
                                                     const std::string& library) const;
    // The same, with the other copies looked up in one listing of the registered
    // applications, for the leftovers of a whole inventory; and inside a given Library.
    [[nodiscard]] std::vector<std::string>
    leftovers(platform::System& sys, const platform::RegisteredApps& registry) const;
    [[nodiscard]] std::vector<std::string> leftovers(platform::System& sys,
                                                     const platform::RegisteredApps& registry,
                                                     const std::string& library) const;

    // "/Applications" and the home folder's "Applications", in this order.
    static const std::vector<std::string>& folders();
    // The inventory of folders() (or of the given folders), then the Flatpak apps,
    // largest first.
    static std::vector<InstalledApp> all(platform::System& sys);
    static std::vector<InstalledApp> all(platform::System& sys,
                                         const std::vector<std::string>& folders);
    // The record of one bundle; nothing when it cannot be read, its identifier is
    // missing or unsafe, or it is Apple's or this program.
    static std::optional<InstalledApp> read(platform::System& sys, const std::string& url);
    // The record of one Flatpak app; nothing when its ID is unsafe, Apple's or this
    // program's.
    static std::optional<InstalledApp> read(const platform::FlatpakApp& app);
    // Two or more components of ASCII letters, digits, "_" and "-", joined by
    // single dots, and nothing else.
    static bool safeID(std::string_view text);
};

} // namespace apps
