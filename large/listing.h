#pragma once

#include <ostream>
#include <string>

namespace platform {
class System;
}

namespace large {

// --large: one line per large file.
void listLarge(platform::System& sys, std::ostream& out);

} // namespace large
