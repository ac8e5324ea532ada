#include "cleanup/listing.h"

#include "cleanup/junk.h"
#include "core/foundation.h"
#include "core/node.h"
#include "platform/system.h"

namespace cleanup {

void listJunk(platform::System& sys, std::ostream& out) {
    for (const Junk& j : Junk::all(sys)) {
        const std::string url = j.url();
        const core::TreePtr tree = core::scan(url);
        out << core::gb(tree->root().local) << ' ' << j.name << ' ' << url << ' '
            << (j.running(sys) ? "(running)" : "") << '\n';
    }
}

} // namespace cleanup
