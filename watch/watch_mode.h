#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace watch {

// --watch PATH: prints the departures from PATH for 25 seconds.
void watchMode(const std::string& path, platform::System& sys);

} // namespace watch
