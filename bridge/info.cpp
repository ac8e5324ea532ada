#include "bridge/info.h"

#include "bridge/bridge.h"
#include "core/foundation.h"
#include "platform/system.h"

namespace bridge {

void printInfo(platform::System& sys, std::ostream& out) {
    out << "private calls: " << (RwPrivateAvailable(sys) ? "true" : "false")
        << " language: " << (core::greek() ? "el" : "en") << ' ' << sys.osVersion() << '\n';
}

} // namespace bridge
