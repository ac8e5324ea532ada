// SPDX-License-Identifier: GPL-3.0-or-later
#include "cleanup/listing.h"

#include "cleanup/junk.h"
#include "core/foundation.h"
#include "core/json.h"
#include "core/node.h"
#include "platform/system.h"

namespace cleanup {

// Scans each junk catalogue entry and reports its local size, name, path and whether it is
// running, either as text written entry by entry or as one JSON list written after the loop.
void listJunk(platform::System& sys, std::ostream& out, bool json) {
    std::vector<std::string> values;
    for (const Junk& j : Junk::all(sys)) {
        const std::string url = j.url();
        const core::TreePtr tree = core::scan(url);
        if (json) {
            // JSON is given the raw byte count, where the text form below rounds it into units
            // through gb().
            values.push_back("{" + core::jsonField("name", core::jsonText(j.name)) + "," +
                             core::jsonField("path", core::jsonText(url)) + "," +
                             core::jsonField("size", tree->root().local) + "," +
                             core::jsonFlag("running", j.running(sys)) + "}");
            continue;
        }
        out << core::gb(tree->root().local) << ' ' << j.name << ' ' << url << ' '
            << (j.running(sys) ? "(running)" : "") << '\n';
    }
    if (json) out << core::jsonList("junk", values);
}

} // namespace cleanup
