#include "apps/listing.h"

#include "platform/system.h"

namespace apps {

// Not built yet.
void listApps(platform::System&, std::ostream&) {}

} // namespace apps
