// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace bridge {

// --info: the file-provider line.
void printInfo(platform::System& sys, std::ostream& out, bool json = false);

} // namespace bridge
