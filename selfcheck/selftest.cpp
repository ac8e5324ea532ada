#include "selfcheck/selftest.h"

#include "platform/system.h"

namespace selfcheck {

// Not built yet.
void selfTest(platform::System&, std::ostream&) {}

} // namespace selfcheck
