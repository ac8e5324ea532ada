// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/info.h"

#include "bridge/bridge.h"
#include "core/foundation.h"
#include "core/json.h"
#include "platform/system.h"

namespace bridge {

// Asking about the private calls loads the framework and runs the bridge's lookups, if nothing in
// the process has done so yet.
void printInfo(platform::System& sys, std::ostream& out, bool json) {
    if (json) {
        // The language literals carry their own quotes; the version text goes through
        // core::jsonText instead.
        out << "{" << core::jsonFlag("privateCalls", RwPrivateAvailable(sys)) << ","
            << core::jsonField("language", core::greek() ? "\"el\"" : "\"en\"") << ","
            << core::jsonField("system", core::jsonText(sys.osVersion())) << "}\n";
        return;
    }
    // The version comes last and unlabelled, after for example "private calls: true language: en
    // ".
    out << "private calls: " << (RwPrivateAvailable(sys) ? "true" : "false")
        << " language: " << (core::greek() ? "el" : "en") << ' ' << sys.osVersion() << '\n';
}

} // namespace bridge
