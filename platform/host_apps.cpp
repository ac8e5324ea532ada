// Application bundles, running applications and registered copies on this host.
#include "platform/host.h"

namespace platform {

std::optional<std::string> HostSystem::bundleIdentifier(const std::string&) { return std::nullopt; }

int HostSystem::runningCount(const std::string&) { return 0; }

std::vector<std::string> HostSystem::applications(const std::string&) { return {}; }

} // namespace platform
