// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Linux desktop's backend of the platform layer. Its definitions are split by
// service: host_items.cpp (iCloud item state, eviction, open files, object runtime),
// host_files.cpp (listing, packages, dates), host_remove.cpp (removal and emptying),
// host_trash.cpp (the Trash), host_recent.cpp (the recently-used list), host_apps.cpp
// (bundles, running and registered applications), host_flatpak.cpp (Flatpak apps),
// host_events.cpp (inotify stream, serial
// queues), host_prefs.cpp (property-list preferences), host_text.cpp (system texts).

#include "platform/app_id.h"
#include "platform/runtime.h"
#include "platform/system.h"
#include "platform/watch_listing.h"

#include <memory>

namespace platform {

// The recently-used list as last parsed (host_recent.cpp).
struct RecentList;
std::shared_ptr<RecentList> makeRecentList();

class HostSystem : public System {
public:
    ItemStatus itemStatus(const std::string& path) override;
    std::optional<bool> isPackage(const std::string& path) override;
    std::optional<bool> isSymbolicLink(const std::string& path) override;
    ItemDates dates(const std::string& path) override;
    bool isUbiquitousItem(const std::string& path) override;
    std::string resolvedPath(const std::string& path) override;
    bool exists(const std::string& path) override;
    std::vector<DirEntry> contents(const std::string& dir) override;
    std::optional<FileID> fileID(const std::string& path) override;
    std::optional<Error> remove(const std::string& path) override;
    Result<int> emptyFolder(const std::string& dir, const std::optional<FileID>& judged,
                            std::atomic<int64_t>* removed = nullptr) override;
    Result<std::string> trash(const std::string& path) override;
    std::string trashFolder() override;
    std::optional<Error> removeFromTrash(const std::string& path) override;
    std::optional<std::string> trashOrigin(const std::string& item) override;
    AttrProbe probeAttribute(const std::string& path, const std::string& name) override;
    ItemStatus itemStatusAt(int dirfd, const char* name, const std::string& path,
                            bool folder) override;
    AttrProbe probeAttributeAt(int dirfd, const char* name, const std::string& path,
                               const std::string& attr) override;
    bool itemRequestsAhead() override { return true; }
    std::optional<Error> evictUbiquitousItem(const std::string& path) override;
    int openCount(const std::string& path) override;
    std::optional<std::time_t> lastUsedDate(const std::string& path) override;
    bool canOpenDir(const std::string& path) override;
    int openDirError(const std::string& path) override;

    std::optional<PrefValue> appPreference(const std::string& domain,
                                           const std::string& key) override;
    bool hasAppDomain(const std::string& domain) override;
    std::optional<PrefValue> defaultsValue(const std::string& key) override;
    void setDefaultsValue(const std::string& key, const PrefValue& value) override;

    std::optional<std::string> bundleIdentifier(const std::string& bundlePath) override;
    RunningApps runningApplications() override;
    RegisteredApps registeredApplications() override;
    std::vector<FlatpakApp> flatpakApps(bool greek) override;
    std::optional<Error> uninstallFlatpak(const FlatpakPlace& app) override;

    std::unique_ptr<EventStream> watch(const std::string& root, double latency, SerialQueue& queue,
                                       std::function<void(std::vector<FileEvent>)> batch,
                                       std::function<void(std::string)> limited) override;
    std::unique_ptr<SerialQueue> makeQueue(const std::string& label) override;
    // Tests only: the steps of the walk each stream made by watch() takes over the
    // tree it starts watching, one folder at a time (see listTree).
    ListingSteps listingSteps;
    // Tests only: every event those streams handle, once handled.
    HandledEvents handledEvents;

    // The process's one object runtime (processRuntime()).
    ObjectRuntime& runtime() override;

    std::string osVersion() override;
    std::string numericDate(std::time_t t) override;
    std::string mediumDate(std::time_t t) override;
    std::string shortTime(std::time_t t) override;

private:
    // Parsed once and kept while the file stays the same, so a listing or a search
    // that asks for many items reads it at most once.
    std::shared_ptr<RecentList> recent_ = makeRecentList();
};

// How many processes we may look into hold the file by a descriptor or a memory
// mapping (/proc/PID/fd and /proc/PID/maps): the open check where no lease can be taken.
int openCountByProcesses(const std::string& path);

// A Linux build of an application known by its bundle identifier: it runs when a
// process's executable is `executable`, or when a Flatpak instance of `flatpak` runs.
struct LinuxBuild {
    std::string bundleID;
    std::string executable;
    std::string flatpak;
};
// The Linux builds counted as running applications: Chrome's.
const std::vector<LinuxBuild>& linuxBuilds();
// The running applications among the processes of /proc: processes whose executable
// lies inside an ".app" bundle, by the bundle's identifier, and the given Linux builds.
// Each process is read once.
RunningApps runningApplications(const std::vector<LinuxBuild>& builds);

// Adds the running instances of this user's Flatpak apps, by app ID.
void addFlatpakInstances(RunningApps& out);
// Adds the deployment folder of every Flatpak app of every installation, by app ID.
void addFlatpakDeployments(RegisteredApps& out);

// The folder that holds other applications' property-list preferences:
// home + "/Library/Preferences".
std::string preferencesFolder();

// The application's own defaults: configHome() + "/" + appID + ".plist".
std::string defaultsFile();

} // namespace platform
