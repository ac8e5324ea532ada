// SPDX-License-Identifier: GPL-3.0-or-later
#include "large/listing.h"

#include "core/foundation.h"
#include "core/json.h"
#include "large/bigfile.h"
#include "platform/system.h"

namespace large {

// Prints what one blocking search for large files finds, in the order the search gives it, either
// as a single JSON document or as one text line per file with size, place, last use and path.
void listLarge(platform::System& sys, std::ostream& out, bool json) {
    if (json) {
        std::vector<std::string> files;
        for (const BigFile& f : BigFile::find(sys))
            files.push_back("{" + core::jsonField("path", core::jsonText(f.url)) + "," +
                            core::jsonField("size", f.size) + "," +
                            core::jsonFlag("synced", f.synced) + "," +
                            core::jsonField("used", core::jsonDate(f.used)) + "}");
        out << core::jsonList("files", files);
        return;
    }
    // Both place marks are six characters wide, hence the trailing space.
    for (const BigFile& f : BigFile::find(sys))
        out << core::gb(f.size) << ' ' << (f.synced ? "iCloud" : "local ") << ' '
            << sys.numericDate(f.used) << ' ' << f.url << '\n';
}

} // namespace large
