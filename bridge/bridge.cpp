// SPDX-License-Identifier: GPL-3.0-or-later
#include "bridge/bridge.h"

#include <array>
#include <condition_variable>
#include <memory>

namespace bridge {

using platform::Error;
using Object = platform::ObjectRuntime::Object;

namespace {

constexpr const char* framework = "/System/Library/Frameworks/FileProvider.framework/FileProvider";
// The boolean properties of a private item that mean Keep Downloaded, asked in this order.
constexpr std::array<const char*, 4> flags = {"isPinned", "isKeepDownloaded", "isInPinnedFolder",
                                              "isPinnedSubitem"};
constexpr const char* sFetch = "fetchItemForURL:completionHandler:";
constexpr const char* sItemID = "itemID";
constexpr const char* sEvict = "evictItemWithID:evictionReason:completionHandler:";
// The content policy under which an item is downloaded eagerly and kept downloaded.
constexpr int64_t keepDownloadedPolicy = 3;
// The file-provider error of an item that is not evictable.
constexpr const char* fileProviderDomain = "NSFileProviderErrorDomain";
constexpr int64_t notEvictable = -2008;
constexpr uint32_t evictionReason = 2;

// A completion's result cell, shared between the waiting caller and the callback: a
// completion that arrives after the caller stopped waiting writes here unread.
template <class T> struct Cell {
    std::mutex m;
    std::condition_variable cv;
    bool signalled = false;
    T value{};

    void signal(T v) {
        std::lock_guard lock(m);
        value = std::move(v);
        signalled = true;
        cv.notify_all();
    }
    // The value when signalled within the wait, nothing on time-out.
    std::optional<T> wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [this] { return signalled; })) return std::nullopt;
        return value;
    }
};

// Encodings carry frame sizes and offsets as digits; only the type letters count.
std::string withoutDigits(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c < '0' || c > '9') out += c;
    return out;
}

bool notEvictableInChain(const Error& error) {
    for (const Error* e = &error; e; e = e->underlying.get())
        if (e->domain == fileProviderDomain && e->code == notEvictable) return true;
    return false;
}

} // namespace

Bridge::Bridge(platform::ObjectRuntime& runtime, Waits waits) : rt_(runtime), waits_(waits) {}

Bridge& Bridge::process(platform::System& sys) {
    static Bridge instance(sys.runtime());
    return instance;
}

void Bridge::ensureLoaded() {
    // Concurrent first callers wait here for the one that loads.
    std::call_once(once_, [this] { load(); });
}

bool Bridge::shape(const std::string& cls, const std::string& sel, const std::string& expected) {
    const auto encoding = rt_.instanceMethodEncoding(cls, sel);
    return encoding && withoutDigits(*encoding) == expected;
}

void Bridge::load() {
    rt_.loadFramework(framework); // its result tells nothing the lookups below do not
    if (!rt_.respondsToClassMethod("FPItemManager", "defaultManager") ||
        !rt_.respondsToClassMethod("FPDaemonConnection", "sharedConnection") ||
        !rt_.hasClass("FPItem"))
        return;
    // Every method is called with the exact signature checked here, or not at all.
    if (!shape("FPItemManager", sFetch, "v@:@@?")) return;
    if (!shape("FPItem", sItemID, "@@:")) return;
    if (!shape("FPItem", "contentPolicy", "q@:")) return;
    for (const char* flag : flags)
        if (!shape("FPItem", flag, "B@:") && !shape("FPItem", flag, "c@:")) return;
    Object manager = rt_.callClassMethod("FPItemManager", "defaultManager");
    Object daemonConn = rt_.callClassMethod("FPDaemonConnection", "sharedConnection");
    if (!manager || !daemonConn || !shape(rt_.classOf(daemonConn), sEvict, "v@:@I@?")) return;
    manager_ = std::move(manager);
    daemonConn_ = std::move(daemonConn);
    available_ = true;
}

bool Bridge::privateAvailable() {
    ensureLoaded();
    return available_;
}

Object Bridge::item(const std::string& path) {
    auto cell = std::make_shared<Cell<Object>>();
    rt_.fetchItem(manager_, path, [cell](Object found, std::optional<Error> error) {
        cell->signal(error ? nullptr : std::move(found));
    });
    return cell->wait(waits_.fetch).value_or(nullptr);
}

int Bridge::keepState(platform::System& sys, const std::string& path) {
    return keepState(sys.probeAttribute(path, pinnedAttribute), path);
}

int Bridge::keepState(platform::AttrProbe pinned, const std::string& path) {
    // The attribute decides most items without any private call.
    switch (pinned) {
    case platform::AttrProbe::present:
        return 1;
    case platform::AttrProbe::failed:
        return -1;
    case platform::AttrProbe::missing:
        break;
    }
    if (!privateAvailable()) return 0;
    const Object found = item(path);
    if (!found) return -1;
    for (const char* flag : flags)
        if (rt_.boolProperty(found, flag)) return 1;
    return rt_.int64Property(found, "contentPolicy") == keepDownloadedPolicy ? 1 : 0;
}

std::optional<Error> Bridge::removeLocalCopy(platform::System& sys, const std::string& path) {
    std::optional<Error> publicError = sys.evictUbiquitousItem(path);
    if (!publicError || !notEvictableInChain(*publicError)) return publicError;
    if (!privateAvailable()) return publicError;
    const Object found = item(path);
    if (!found) return publicError;
    const Object id = rt_.itemID(found);
    if (!id) return publicError;
    auto cell = std::make_shared<Cell<std::optional<Error>>>();
    rt_.evict(daemonConn_, id, evictionReason,
              [cell](std::optional<Error> error) { cell->signal(std::move(error)); });
    // A private failure of its own is given as is; a time-out keeps the public error.
    if (auto done = cell->wait(waits_.evict)) return *done;
    return publicError;
}

bool RwPrivateAvailable(platform::System& sys) {
    return Bridge::process(sys).privateAvailable();
}

int RwKeepState(platform::System& sys, const std::string& path) {
    return Bridge::process(sys).keepState(sys, path);
}

std::optional<Error> RwRemoveLocalCopy(platform::System& sys, const std::string& path) {
    return Bridge::process(sys).removeLocalCopy(sys, path);
}

} // namespace bridge
