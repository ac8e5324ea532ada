// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace platform {
class System;
}

namespace watch {

// --watch PATH: prints the departures from PATH to standard output for 25 seconds.
void watchMode(const std::string& path, platform::System& sys);

// The same on out, for the given number of seconds and with the given settle delay.
void watchMode(const std::string& path, platform::System& sys, std::ostream& out, double seconds,
               double settle);

// The line for one report: LEFT ["a", "b"] with the paths' last components, a double
// quote or a backslash inside a name preceded by a backslash.
[[nodiscard]] std::string leftLine(const std::vector<std::string>& paths);

} // namespace watch
