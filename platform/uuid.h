// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Unique identifiers for the requests the program hands to the desktop.

#include <string>

namespace platform {

// A new random (version 4) UUID text, upper-case as the system writes them
// ("E621E1F8-C36C-495A-93FC-0C247A3E6E5F").
[[nodiscard]] std::string newUUID();

} // namespace platform
