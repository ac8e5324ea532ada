// The file-system event stream and serial queues on this host.
#include "platform/host.h"

namespace platform {

std::unique_ptr<EventStream> HostSystem::watch(const std::string&, double, SerialQueue&,
                                               std::function<void(std::vector<FileEvent>)>) {
    return nullptr;
}

std::unique_ptr<SerialQueue> HostSystem::makeQueue(const std::string&) { return nullptr; }

} // namespace platform
