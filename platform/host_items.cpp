// iCloud item state, eviction and open files on this host. The host has no iCloud
// file provider, so item requests answer as for an ordinary local file.
#include "platform/host.h"

namespace platform {

ItemStatus HostSystem::itemStatus(const std::string& path) {
    ItemStatus s;
    s.isPackage = isPackage(path);
    return s;
}

AttrProbe HostSystem::probeAttribute(const std::string&, const std::string&) {
    return AttrProbe::failed;
}

std::optional<Error> HostSystem::evictUbiquitousItem(const std::string&) {
    return Error{"NSCocoaErrorDomain", 4, "The item is not managed by iCloud.", nullptr};
}

int HostSystem::openCount(const std::string&) { return 0; }

} // namespace platform
