#include "app/modes.h"

namespace app {

void evictionCommand(const Args&, platform::System&, std::ostream&) {}

} // namespace app
