// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/notifier.h"

#include "core/foundation.h"
#include "platform/uuid.h"

namespace watch {

// Both references are kept, not copied, so the desktop and the system must outlive this object.
Notifier::Notifier(platform::Desktop& desktop, platform::System& sys)
    : desktop_(desktop), sys_(sys) {}

void Notifier::setUp() {
    setUp(core::greek());
}

void Notifier::setUp(bool greek) {
    // The handler captures this, so the notifier must stay alive and in place while the desktop
    // can still call it.
    desktop_.setNotificationResponse(
        [this](std::string request, std::string act) { didReceive(request, act); });
    const platform::NotificationAction trash{action, greek ? "Άνοιγμα Κάδου" : "Open Trash"};
    // Uses the same category constant that send() puts on each request, which ties the Trash
    // button to those notifications.
    desktop_.setNotificationCategories({{category, {trash}}});
}

void Notifier::ask() {
    desktop_.requestNotificationAuthorization();
}

void Notifier::send(const std::string& title, const std::string& body) {
    platform::NotificationRequest request;
    request.id = platform::newUUID();
    request.title = title;
    request.body = body;
    request.category = category;
    request.sound = true;
    desktop_.postNotification(request);
}

Notifier::Presentation Notifier::willPresent() {
    // In field order: banner, list and sound on, badge off.
    return {true, true, true, false};
}

void Notifier::didReceive(const std::string&, const std::string&) {
    const std::string trash = sys_.trashFolder();
    // With an empty folder path the click does nothing.
    if (!trash.empty()) desktop_.openTrash(trash);
}

} // namespace watch
