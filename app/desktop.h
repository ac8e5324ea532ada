#pragma once
// The Desktop the running application uses: the host's alert and login item;
// notifications and opening folders do nothing in this build.

#include "platform/host_login.h"
#include "platform/system.h"

namespace app {

class AppDesktop : public platform::Desktop {
public:
    AppDesktop();

    int runAlert(const platform::Alert& alert) override;
    bool loginItemEnabled() override;
    std::optional<platform::Error> registerLoginItem() override;
    std::optional<platform::Error> unregisterLoginItem() override;

    void setNotificationCategories(const std::vector<platform::NotificationCategory>&) override {}
    void requestNotificationAuthorization() override {}
    void postNotification(const platform::NotificationRequest&) override {}
    void setNotificationResponse(std::function<void(std::string, std::string)>) override {}
    void openFolder(const std::string&) override {}
    void revealItem(const std::string&) override {}

private:
    platform::LoginItem login_;
};

} // namespace app
