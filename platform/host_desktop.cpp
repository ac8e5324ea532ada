// Alerts and the login item on this host.
#include "platform/host_desktop.h"
#include "platform/host_alert.h"

namespace platform {

int HostDesktop::runAlert(const Alert& alert) {
    return runHostAlert(alert);
}

bool HostDesktop::loginItemEnabled() {
    return login_.enabled();
}

std::optional<Error> HostDesktop::registerLoginItem() {
    return login_.registerItem();
}

std::optional<Error> HostDesktop::unregisterLoginItem() {
    return login_.unregisterItem();
}

} // namespace platform
