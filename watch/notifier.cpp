#include "watch/notifier.h"

#include "core/foundation.h"

#include <cstdio>
#include <random>

namespace watch {

std::string newUUID() {
    static thread_local std::mt19937_64 gen{[] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }()};
    uint64_t hi = gen(), lo = gen();
    hi = (hi & ~0xF000ull) | 0x4000ull;                 // version 4
    lo = (lo & ~(0xC000ull << 48)) | (0x8000ull << 48); // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", unsigned(hi >> 32),
                  unsigned(hi >> 16) & 0xFFFF, unsigned(hi) & 0xFFFF, unsigned(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

Notifier::Notifier(platform::Desktop& desktop, platform::System& sys)
    : desktop(desktop), sys(sys) {}

void Notifier::setUp() {
    setUp(core::greek());
}

void Notifier::setUp(bool greek) {
    desktop.setNotificationResponse(
        [this](std::string request, std::string act) { didReceive(request, act); });
    const platform::NotificationAction trash{action, greek ? "Άνοιγμα Κάδου" : "Open Trash"};
    desktop.setNotificationCategories({{category, {trash}}});
}

void Notifier::ask() {
    desktop.requestNotificationAuthorization();
}

void Notifier::send(const std::string& title, const std::string& body) {
    platform::NotificationRequest request;
    request.id = newUUID();
    request.title = title;
    request.body = body;
    request.category = category;
    request.sound = true;
    desktop.postNotification(request);
}

Notifier::Presentation Notifier::willPresent() {
    return {true, true, true, false};
}

void Notifier::didReceive(const std::string&, const std::string&) {
    const std::string trash = sys.trashFolder();
    if (!trash.empty()) desktop.openTrash(trash);
}

} // namespace watch
