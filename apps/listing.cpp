#include "apps/listing.h"

#include "apps/installed.h"
#include "core/foundation.h"

namespace apps {

void listApps(platform::System& sys, std::ostream& out) {
    for (const InstalledApp& app : InstalledApp::all(sys))
        out << core::gb(app.size) << ' ' << app.bundleID << ' ' << app.name
            << " leftovers: " << app.leftovers(sys).size() << '\n';
}

} // namespace apps
