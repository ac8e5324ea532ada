#include "apps/listing.h"

#include "apps/installed.h"
#include "core/foundation.h"
#include "platform/system.h"

namespace apps {

void listApps(platform::System& sys, std::ostream& out) {
    const std::vector<InstalledApp> apps = InstalledApp::all(sys);
    // One listing of the application folders answers every record's other copies.
    const platform::RegisteredApps registry = sys.registeredApplications();
    for (const InstalledApp& app : apps)
        out << core::gb(app.size) << ' ' << app.bundleID << ' ' << app.name
            << " leftovers: " << app.leftovers(sys, registry).size() << '\n';
}

} // namespace apps
