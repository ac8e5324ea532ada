// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace cleanup {

// --junk: one line per catalogue entry.
void listJunk(platform::System& sys, std::ostream& out, bool json = false);

} // namespace cleanup
