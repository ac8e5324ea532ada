// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace apps {

// --apps: one line per installed application.
void listApps(platform::System& sys, std::ostream& out, bool json = false);

} // namespace apps
