// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux desktop's backend of the desktop services. Its definitions are split:
// host_notify.cpp (the notification centre over org.freedesktop.Notifications) and
// host_desktop.cpp (opening and revealing through org.freedesktop.FileManager1,
// gio or xdg-open; alerts and the login item, over host_alert.h and host_login.h).
//
// It talks to the session bus, whose replies and signals arrive through the Qt event
// loop: make it on a thread with a QCoreApplication's event loop running (the main
// thread); responses to notifications are delivered there.

#include "platform/host_login.h"
#include "platform/system.h"

#include <memory>
#include <string>
#include <vector>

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

    // Through the file manager's D-Bus service; without it, each opener in turn on
    // the folder (the item's folder for reveal). When nothing opens it, the user is
    // told in an informational alert.
    void openFolder(const std::string& path) override;
    void revealItem(const std::string& path) override;
    // The same for "trash:///", the file manager's Trash view where items can be put
    // back; only when nothing shows that, the Trash's files folder.
    void openTrash(const std::string& filesFolder) override;

    // The programs that open a folder when no file manager answers on the bus, in
    // turn until one succeeds; each gets the folder's URL as its last argument. One
    // still running after a few seconds counts as having opened it.
    std::vector<std::vector<std::string>> openers{{"gio", "open"}, {"xdg-open"}};

private:
    // Tries each way in turn (host_desktop.cpp); tells the user when none worked.
    template <class Ways>
    void open(Ways ways, const std::string& shownName, const std::string& place);
    void tellNothingOpens(const std::string& shownName, const std::string& place);

    std::unique_ptr<NotifyBus> bus_;
    LoginItem login_;
    bool greek_;
};

} // namespace platform
