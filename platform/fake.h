// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test doubles of the platform layer. FakeSystem is the host backend with a
// simulated file provider and scripted desktop facts on top:
//  - an item's iCloud state lives in extended attributes of the real scratch file:
//    "user.rw.uploaded" and "user.rw.conflicts" ("1" for true, anything else false;
//    absent attributes are absent values), "user.rw.unreadable" makes the whole
//    status request fail;
//  - eviction makes the local copy go while the size stays (truncate to 0, then back
//    to the old length), or fails with evictError when an item carries
//    "user.rw.evictfail";
//  - running applications, registered applications, Flatpak apps, ubiquitous paths
//    and open files are plain tables the test fills; an uninstalled Flatpak app is
//    recorded and leaves the table, unless uninstallFailure is set;
//  - the event stream is the host's, and with watchLimit set it also tells, as it
//    starts, that the limit of watched folders was reached.

#include "platform/host.h"

#include <map>
#include <mutex>
#include <set>

namespace platform {

class FakeSystem : public HostSystem {
public:
    ItemStatus itemStatus(const std::string& path) override;
    // The simulated provider answers by path, through the two calls above, so that a
    // test overriding them sees every request.
    ItemStatus itemStatusAt(int, const char*, const std::string& path, bool) override {
        return itemStatus(path);
    }
    AttrProbe probeAttributeAt(int, const char*, const std::string& path,
                               const std::string& attr) override {
        return probeAttribute(path, attr);
    }
    bool itemRequestsAhead() override { return requestsAhead; }
    std::optional<Error> evictUbiquitousItem(const std::string& path) override;
    bool isUbiquitousItem(const std::string& path) override;
    int openCount(const std::string& path) override;
    RunningApps runningApplications() override;
    RegisteredApps registeredApplications() override;
    std::vector<FlatpakApp> flatpakApps(bool greek) override;
    std::optional<Error> uninstallFlatpak(const FlatpakPlace& app) override;
    std::unique_ptr<EventStream> watch(const std::string& root, double latency, SerialQueue& queue,
                                       std::function<void(std::vector<FileEvent>)> batch,
                                       std::function<void(std::string)> limited) override;
    ObjectRuntime& runtime() override {
        return runtimeOverride ? *runtimeOverride : HostSystem::runtime();
    }

    // Marks a scratch file as iCloud would.
    static void setUploaded(const std::string& path, bool uploaded);
    static void setConflicts(const std::string& path, bool conflicts);

    std::mutex mutex;                   // guards the tables below when a test changes them mid-pass
    std::set<std::string> ubiquitous;   // paths the file manager reports as ubiquitous
    std::set<std::string> openPaths;    // files some process has open
    std::map<std::string, int> running; // bundle identifier -> running instances
    std::map<std::string, std::vector<std::string>> registered; // bundle id -> app paths
    std::vector<FlatpakApp> flatpaks;      // the Flatpak apps listed, names as given
    std::vector<std::string> uninstalled;  // refs uninstalled, in order
    std::optional<Error> uninstallFailure; // returned by uninstallFlatpak when set
    Error evictError{"NSCocoaErrorDomain", 256, "The file couldn’t be evicted.", nullptr};
    std::vector<std::string> evicted; // paths evicted, in order
    ObjectRuntime* runtimeOverride = nullptr;
    std::optional<std::string> watchLimit; // the command a stream tells at its start
    // Let the eviction pass ask item status and keep state ahead, from several threads;
    // off, every request comes in the pass's order on its own thread.
    bool requestsAhead = false;
};

// Scripted desktop: alerts answered from a queue, everything else recorded.
class FakeDesktop : public Desktop {
public:
    int runAlert(const Alert& alert) override;
    bool loginItemEnabled() override { return loginEnabled; }
    std::optional<Error> registerLoginItem() override;
    std::optional<Error> unregisterLoginItem() override;
    void setNotificationCategories(const std::vector<NotificationCategory>& c) override {
        categories = c;
    }
    void requestNotificationAuthorization() override { ++authorizationRequests; }
    void postNotification(const NotificationRequest& r) override { posted.push_back(r); }
    void setNotificationResponse(std::function<void(std::string, std::string)> h) override {
        response = std::move(h);
    }
    void openFolder(const std::string& path) override { opened.push_back(path); }
    void revealItem(const std::string& path) override { revealed.push_back(path); }

    std::vector<int> answers;  // next answers of runAlert, front first; 0 when empty
    std::vector<Alert> alerts; // every alert shown
    bool loginEnabled = false;
    std::optional<Error> loginFailure; // returned by register/unregister when set
    std::vector<bool> loginCalls;      // true = register, false = unregister
    std::vector<NotificationCategory> categories;
    int authorizationRequests = 0;
    std::vector<NotificationRequest> posted;
    std::function<void(std::string, std::string)> response;
    std::vector<std::string> opened;
    std::vector<std::string> revealed;
};

} // namespace platform
