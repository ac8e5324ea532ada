// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace selfcheck {

// --selftest: runs the safety rules against scratch files, one line per rule; true
// when every rule held.
[[nodiscard]] bool selfTest(platform::System& sys, std::ostream& out);

} // namespace selfcheck
