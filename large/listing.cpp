#include "large/listing.h"

#include "core/foundation.h"
#include "large/bigfile.h"
#include "platform/system.h"

namespace large {

void listLarge(platform::System& sys, std::ostream& out) {
    for (const BigFile& f : BigFile::find(sys))
        out << core::gb(f.size) << ' ' << (f.synced ? "iCloud" : "local ") << ' '
            << sys.numericDate(f.used) << ' ' << f.url << '\n';
}

} // namespace large
