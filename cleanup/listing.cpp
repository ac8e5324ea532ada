#include "cleanup/listing.h"

#include "platform/system.h"

namespace cleanup {

// Not built yet.
void listJunk(platform::System&, std::ostream&) {}

} // namespace cleanup
