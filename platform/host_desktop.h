#pragma once
// The Linux desktop's backend of the desktop services. Its definitions are split:
// host_notify.cpp (the notification centre over org.freedesktop.Notifications,
// opening and revealing through org.freedesktop.FileManager1 or xdg-open) and
// host_desktop.cpp (alerts and the login item, over host_alert.h and host_login.h).
//
// It talks to the session bus, whose replies and signals arrive through the Qt event
// loop: make it on a thread with a QCoreApplication's event loop running (the main
// thread); responses to notifications are delivered there.

#include "platform/host_login.h"
#include "platform/system.h"

#include <memory>
#include <string>

namespace platform {

class NotifyBus;

class HostDesktop : public Desktop {
public:
    // Texts of the login item's errors are Greek when greek is set. The session bus
    // unless busAddress names another bus (a test's private one).
    explicit HostDesktop(bool greek = false, const std::string& busAddress = {});
    ~HostDesktop() override;

    int runAlert(const Alert& alert) override;
    bool loginItemEnabled() override;
    std::optional<Error> registerLoginItem() override;
    std::optional<Error> unregisterLoginItem() override;

    void setNotificationCategories(const std::vector<NotificationCategory>& categories) override;
    // Nothing to ask on this desktop: the notification server shows what it is sent.
    void requestNotificationAuthorization() override;
    // Sent without waiting for the server; without one nothing is shown.
    void postNotification(const NotificationRequest& request) override;
    // Called for a click on a notification this program posted (its body or an
    // action), once per notification, and only when it comes from the server that
    // took it.
    void setNotificationResponse(std::function<void(std::string, std::string)> handler) override;
    // Notifications the server has taken and that may still be clicked.
    size_t notificationsShown() const;

    // Through the file manager's D-Bus service; without it, the fallback opener on
    // the folder (the item's folder for reveal).
    void openFolder(const std::string& path) override;
    void revealItem(const std::string& path) override;

    // The program opening a folder when no file manager answers on the bus; it gets
    // the folder's file URL as its one argument.
    std::string fallbackOpener = "xdg-open";

private:
    std::unique_ptr<NotifyBus> bus_;
    LoginItem login_;
};

} // namespace platform
