#include "bridge/info.h"

#include "platform/system.h"

namespace bridge {

// Not built yet.
void printInfo(platform::System&, std::ostream&) {}

} // namespace bridge
