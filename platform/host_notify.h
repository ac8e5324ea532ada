// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The session-bus side of HostDesktop's notifications (private to the platform
// layer): the client of org.freedesktop.Notifications.

#include "platform/system.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>

#include <map>
#include <optional>
#include <utility>

namespace platform {

class NotifyBus : public QObject {
    Q_OBJECT
public:
    // On the session bus, or on the bus at address when one is given.
    explicit NotifyBus(const std::string& address);
    ~NotifyBus() override;

    void post(const NotificationRequest& request);

    size_t shown() const { return shown_.size(); }
    // The connection everything of this desktop goes through, the file manager too.
    const QDBusConnection& connection() const { return bus_; }

    std::map<std::string, NotificationCategory> categories;
    std::function<void(std::string, std::string)> response;

private slots:
    void actionInvoked(const QDBusMessage& signal);
    void notificationClosed(const QDBusMessage& signal);

private:
    void notify(const NotificationRequest& request);

    QDBusConnection bus_;
    bool own_; // bus_ is this object's own connection, closed with it
    // The server's capabilities, once known; requests wait for them.
    std::optional<QStringList> capabilities_;
    bool asking_ = false;
    std::vector<NotificationRequest> waiting_;
    // Notifications on screen: (unique bus name of the server that took the call,
    // the id it gave) -> our request id.
    std::map<std::pair<QString, uint>, std::string> shown_;
};

} // namespace platform
