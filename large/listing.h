// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace large {

// --large: one line per large file; with json one document
// {"files":[{"path","size","synced","used"}]}.
void listLarge(platform::System& sys, std::ostream& out, bool json = false);

} // namespace large
