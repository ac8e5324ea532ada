/*
 * Each call goes straight to the host's alert or the one login item held here, and results and
 * errors come back unchanged.
 */
#include "app/desktop.h"

#include "core/foundation.h"
#include "platform/host_alert.h"

namespace app {

// Greek or not is asked once, at construction.
AppDesktop::AppDesktop() : login_(core::greek()) {}

int AppDesktop::runAlert(const platform::Alert& alert) {
    return platform::runHostAlert(alert);
}
bool AppDesktop::loginItemEnabled() {
    return login_.enabled();
}
std::optional<platform::Error> AppDesktop::registerLoginItem() {
    return login_.registerItem();
}
std::optional<platform::Error> AppDesktop::unregisterLoginItem() {
    return login_.unregisterItem();
}

} // namespace app
