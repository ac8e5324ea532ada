// SPDX-License-Identifier: GPL-3.0-or-later
#include "apps/listing.h"

#include "apps/installed.h"
#include "core/foundation.h"
#include "core/json.h"
#include "platform/system.h"

namespace apps {

// Prints the inventory that InstalledApp::all gathers, largest first, as one JSON document or as
// plain lines. Both forms count leftovers against the same registry, so the applications are not
// listed again for each record.
void listApps(platform::System& sys, std::ostream& out, bool json) {
    const std::vector<InstalledApp> apps = InstalledApp::all(sys);
    // One listing of the application folders answers every record's other copies.
    const platform::RegisteredApps registry = sys.registeredApplications();
    if (json) {
        std::vector<std::string> values;
        // A leftovers count of 0 can also mean that another copy is installed, as leftovers() then
        // returns an empty list.
        for (const InstalledApp& app : apps)
            values.push_back(
                "{" + core::jsonField("path", core::jsonText(app.url)) + "," +
                core::jsonField("bundleID", core::jsonText(app.bundleID)) + "," +
                core::jsonField("name", core::jsonText(app.name)) + "," +
                core::jsonField("size", app.size) + "," +
                core::jsonField("leftovers", int64_t(app.leftovers(sys, registry).size())) + "}");
        // Written even when no application was found, whereas the plain form then prints nothing.
        out << core::jsonList("apps", values);
        return;
    }
    for (const InstalledApp& app : apps)
        out << core::gb(app.size) << ' ' << app.bundleID << ' ' << app.name
            << " leftovers: " << app.leftovers(sys, registry).size() << '\n';
}

} // namespace apps
