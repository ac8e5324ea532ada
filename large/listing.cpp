#include "large/listing.h"

#include "platform/system.h"

namespace large {

// Not built yet.
void listLarge(platform::System&, std::ostream&) {}

} // namespace large
