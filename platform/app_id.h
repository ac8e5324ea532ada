// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's identity, the one constant the logic needs from the platform layer
// without the host backend.

namespace platform {

// The application's bundle identifier.
inline constexpr const char* appID = "app.roomwell.Roomwell";

} // namespace platform
