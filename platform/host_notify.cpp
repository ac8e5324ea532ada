// SPDX-License-Identifier: GPL-3.0-or-later
// Notifications on this host, over the session bus.
#include "platform/host_notify.h"

#include "platform/host.h"
#include "platform/host_desktop.h"
#include "platform/shown_text.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {
namespace {

const QString notifyService = QStringLiteral("org.freedesktop.Notifications");
const QString notifyPath = QStringLiteral("/org/freedesktop/Notifications");

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Servers that read markup in bodies would take a file name such as "<img src=…>"
// as markup; escaped, it is shown as written.
QString plainBody(const std::string& body, const std::optional<QStringList>& caps) {
    // A size in the body never parts from its unit at a line break.
    const QString text = q(keepSizesWhole(body));
    if (caps && caps->contains(QStringLiteral("body-markup"))) return text.toHtmlEscaped();
    return text;
}

// The identifier and text of a signal's first two arguments, when they have them.
std::optional<uint> idOf(const QDBusMessage& m) {
    const QVariantList args = m.arguments();
    if (args.isEmpty() || args[0].metaType() != QMetaType::fromType<uint>()) return std::nullopt;
    return args[0].toUInt();
}

// A connection of its own to a bus given by address, gone with its NotifyBus.
QDBusConnection privateBus(const std::string& address, const void* owner) {
    const QString name = QStringLiteral("roomwell-%1").arg(quintptr(owner), 0, 16);
    return QDBusConnection::connectToBus(q(address), name);
}

} // namespace

NotifyBus::NotifyBus(const std::string& address)
    : bus_(address.empty() ? QDBusConnection::sessionBus() : privateBus(address, this)),
      own_(!address.empty()) {
    if (!bus_.isConnected()) return;
    // Signals from any sender reach the slots, which accept only the server that
    // took the notification (its unique name, kept from the reply).
    bus_.connect(QString(), notifyPath, notifyService, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(QDBusMessage)));
    bus_.connect(QString(), notifyPath, notifyService, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(QDBusMessage)));
}

NotifyBus::~NotifyBus() {
    if (bus_.isConnected()) {
        bus_.disconnect(QString(), notifyPath, notifyService, QStringLiteral("ActionInvoked"), this,
                        SLOT(actionInvoked(QDBusMessage)));
        bus_.disconnect(QString(), notifyPath, notifyService, QStringLiteral("NotificationClosed"),
                        this, SLOT(notificationClosed(QDBusMessage)));
    }
    if (own_) QDBusConnection::disconnectFromBus(bus_.name());
}

void NotifyBus::post(const NotificationRequest& request) {
    if (!bus_.isConnected()) return;
    if (capabilities_) {
        notify(request);
        return;
    }
    waiting_.push_back(request);
    if (asking_) return;
    asking_ = true;
    auto* watcher = new QDBusPendingCallWatcher(
        bus_.asyncCall(QDBusMessage::createMethodCall(notifyService, notifyPath, notifyService,
                                                      QStringLiteral("GetCapabilities"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        asking_ = false;
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) {
            // No server: nothing is shown, and the next request asks again.
            waiting_.clear();
            return;
        }
        capabilities_ = reply.value();
        for (const NotificationRequest& r : std::exchange(waiting_, {})) notify(r);
    });
}

void NotifyBus::notify(const NotificationRequest& request) {
    QStringList actions{QStringLiteral("default"), QString()};
    if (auto c = categories.find(request.category); c != categories.end())
        for (const NotificationAction& a : c->second.actions) actions << q(a.id) << q(a.title);
    QVariantMap hints;
    hints[QStringLiteral("desktop-entry")] = QString::fromLatin1(appID);
    hints[QStringLiteral("urgency")] = QVariant::fromValue<uchar>(1); // normal
    if (request.sound) hints[QStringLiteral("sound-name")] = QStringLiteral("message-new-instant");

    QDBusMessage call = QDBusMessage::createMethodCall(notifyService, notifyPath, notifyService,
                                                       QStringLiteral("Notify"));
    // The program's own icon, by its name in the icon theme (the desktop entry's Icon).
    call << QStringLiteral("Roomwell") << uint(0) << QString::fromLatin1(appID) << q(request.title)
         << plainBody(request.body, capabilities_) << actions << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id = request.id](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                if (reply.type() != QDBusMessage::ReplyMessage) return;
                const auto nid = idOf(reply);
                if (!nid) return;
                // The reply's sender is the unique name of the server that took it.
                shown_[{reply.service(), *nid}] = id;
            });
}

void NotifyBus::actionInvoked(const QDBusMessage& signal) {
    const auto nid = idOf(signal);
    const QVariantList args = signal.arguments();
    if (!nid || args.size() < 2 || args[1].metaType() != QMetaType::fromType<QString>()) return;
    auto it = shown_.find({signal.service(), *nid});
    if (it == shown_.end()) return; // another sender, another program's or a closed notification
    const std::string request = it->second;
    shown_.erase(it); // one response per notification
    if (response) response(request, args[1].toString().toStdString());
}

void NotifyBus::notificationClosed(const QDBusMessage& signal) {
    if (const auto nid = idOf(signal)) shown_.erase({signal.service(), *nid});
}

HostDesktop::HostDesktop(bool greek, const std::string& busAddress)
    : bus_(std::make_unique<NotifyBus>(busAddress)), login_(greek), greek_(greek) {}

HostDesktop::~HostDesktop() = default;

void HostDesktop::setNotificationCategories(const std::vector<NotificationCategory>& categories) {
    bus_->categories.clear();
    for (const NotificationCategory& c : categories) bus_->categories[c.id] = c;
}

void HostDesktop::requestNotificationAuthorization() {}

void HostDesktop::postNotification(const NotificationRequest& request) {
    bus_->post(request);
}

void HostDesktop::setNotificationResponse(std::function<void(std::string, std::string)> handler) {
    bus_->response = std::move(handler);
}

size_t HostDesktop::notificationsShown() const {
    return bus_->shown();
}

} // namespace platform
