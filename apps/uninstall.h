// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Uninstalling: the bundle and its own leftovers go to the user's Trash.

#include "apps/installed.h"
#include "platform/system.h"

#include <functional>
#include <string>

namespace apps {

// Called with an item's new place in the Trash, when the system reports one.
using Trashed = std::function<void(const std::string&)>;

// Refuses an application with its own uninstaller, then a running one (a refusal
// error, nothing moved). Otherwise moves the bundle to the Trash (a Flatpak app:
// has Flatpak uninstall it), failing with the system's error if it cannot, then
// each leftover found beforehand; the value is the number of leftovers that could
// not be moved. trashed, when given, hears of the bundle first (a Flatpak app is
// not in the Trash), then of each leftover in order. The refusal texts are in the
// interface language, or in Greek when greek is true.
[[nodiscard]] platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                                  const Trashed& trashed = {});
[[nodiscard]] platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                                  const Trashed& trashed, bool greek);
// The same with the leftovers looked for in the given Library folder.
[[nodiscard]] platform::Result<int64_t> uninstall(platform::System& sys, const InstalledApp& app,
                                                  const Trashed& trashed, bool greek,
                                                  const std::string& library);

} // namespace apps
