#include "watch/watch_mode.h"

#include "platform/system.h"

namespace watch {

// Not built yet.
void watchMode(const std::string&, platform::System&) {}

} // namespace watch
