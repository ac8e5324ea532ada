// Alerts and the login item on this host.
#include "platform/host_desktop.h"

namespace platform {

// Alerts and the login item come with the application model; until then an alert is
// not confirmed and the login item cannot be changed.
int HostDesktop::runAlert(const Alert&) {
    return 0;
}

bool HostDesktop::loginItemEnabled() {
    return false;
}

std::optional<Error> HostDesktop::registerLoginItem() {
    return Error{"SMAppServiceErrorDomain", 1, "The login item is not available.", nullptr};
}

std::optional<Error> HostDesktop::unregisterLoginItem() {
    return Error{"SMAppServiceErrorDomain", 1, "The login item is not available.", nullptr};
}

} // namespace platform
