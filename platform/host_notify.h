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
    NotifyBus();
    ~NotifyBus() override;

    void post(const NotificationRequest& request);

    std::map<std::string, NotificationCategory> categories;
    std::function<void(std::string, std::string)> response;

private slots:
    void actionInvoked(const QDBusMessage& signal);
    void notificationClosed(const QDBusMessage& signal);

private:
    void notify(const NotificationRequest& request);

    QDBusConnection bus_;
    // The server's capabilities, once known; requests wait for them.
    std::optional<QStringList> capabilities_;
    bool asking_ = false;
    std::vector<NotificationRequest> waiting_;
    // Notifications on screen: (unique bus name of the server that took the call,
    // the id it gave) -> our request id.
    std::map<std::pair<QString, uint>, std::string> shown_;
};

} // namespace platform
