// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The seam between the logic and the operating system. Every service the logic
// needs (beyond plain directory walking, see dir.h) is a virtual call here, so the
// host backend (host.h) and the test fake (fake.h) are interchangeable.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace platform {

class ObjectRuntime;

// A failure as the system reports it.
struct Error {
    std::string domain;
    int64_t code = 0;
    std::string description; // localized, what the user reads
    std::shared_ptr<const Error> underlying;
};

// A value or the error that kept it from being made: always exactly one of the two.
// Made from either (`return value;`, `return error;`).
template <class T> class Result {
    static_assert(!std::is_same_v<T, Error>, "a result's value is no error");

public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : held_(std::in_place_index<1>, std::move(error)) {}

    // Whether it holds the value.
    [[nodiscard]] bool ok() const { return held_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; asking a result that holds an error throws std::bad_variant_access.
    [[nodiscard]] const T& value() const { return std::get<0>(held_); }
    // The error; asking a result that holds a value throws std::bad_variant_access.
    [[nodiscard]] const Error& error() const { return std::get<1>(held_); }

private:
    std::variant<T, Error> held_;
};

// Per-item iCloud values, asked fresh. A failed request leaves all absent.
struct ItemStatus {
    std::optional<bool> isPackage;
    std::optional<bool> uploaded;
    std::optional<bool> conflicts;
};

// Content-modification date and date added to the folder; failure leaves both absent.
struct ItemDates {
    std::optional<std::time_t> modified;
    std::optional<std::time_t> added;
};

// One immediate child of a listed folder.
struct DirEntry {
    std::string path; // full path text
    bool isDir = false;
};

// Which file a path named when it was looked at: its device and inode.
struct FileID {
    uint64_t device = 0;
    uint64_t inode = 0;
    friend bool operator==(const FileID&, const FileID&) = default;
};

// Outcome of reading an extended attribute's size without following a link.
enum class AttrProbe { present, missing, failed };

// A stored preference value of another application or of our own domain.
struct PrefValue {
    enum class Kind { boolean, integer, real, text, other };
    Kind kind = Kind::other;
    bool b = false;
    int64_t i = 0;
    double d = 0;
    std::string s;
    static PrefValue ofBool(bool v) { return {Kind::boolean, v, 0, 0, {}}; }
    static PrefValue ofInt(int64_t v) { return {Kind::integer, false, v, 0, {}}; }
    static PrefValue ofText(std::string v) { return {Kind::text, false, 0, 0, std::move(v)}; }
};

// File-level event as the system's event stream reports it (FSEvents flag values).
struct FileEvent {
    std::string path;
    uint64_t fileID = 0;
    uint32_t flags = 0;
};
namespace eventflag {
// With itemRenamed: the item came in by a move whose first half went unseen (from
// outside the tree, or from a folder not watched yet).
constexpr uint32_t itemCreated = 0x100;
constexpr uint32_t itemRemoved = 0x200;
constexpr uint32_t itemRenamed = 0x800;
constexpr uint32_t itemIsDir = 0x20000;
} // namespace eventflag

// Running applications by bundle identifier, as of one look at the processes.
struct RunningApps {
    std::map<std::string, int> instances;
    int count(const std::string& bundleID) const {
        const auto it = instances.find(bundleID);
        return it == instances.end() ? 0 : it->second;
    }
};

// Application bundles by bundle identifier, as of one listing of the application folders.
struct RegisteredApps {
    std::map<std::string, std::vector<std::string>> paths;
    std::vector<std::string> bundles(const std::string& bundleID) const {
        const auto it = paths.find(bundleID);
        return it == paths.end() ? std::vector<std::string>{} : it->second;
    }
};

// Where a Flatpak app is installed: the installation's folder and the app's full
// ref ("app/ID/ARCH/BRANCH"), which together name it for an uninstall.
struct FlatpakPlace {
    std::string installation;
    std::string ref;
    bool user = false; // the user's own installation, not a system one
};

// An app of a Flatpak installation, as one listing of the installations saw it.
struct FlatpakApp {
    FlatpakPlace where;
    std::string id;                  // the app ID
    std::string deployDir;           // its deployment folder
    std::string name;                // the name its desktop entry gives, in the language asked for
    std::string icon;                // its exported icon file; empty when it has none
    int64_t size = 0;                // bytes its deployment occupies
    std::optional<std::time_t> used; // the desktop's record of its last use
};

// A serial queue: tasks run one at a time, in order, on a thread of its own.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;
    virtual void async(std::function<void()> task) = 0;
    virtual void after(double seconds, std::function<void()> task) = 0;
};

// A running event stream; events stop when it is destroyed.
class EventStream {
public:
    virtual ~EventStream() = default;
    // Calls caughtUp on the stream's queue once every event the system had queued
    // when this was asked is delivered, in batches before it: what was still held for
    // the latency goes out at once. The wait is as long as reading what was queued
    // then; never called once the stream is destroyed.
    virtual void catchUp(std::function<void()> caughtUp) = 0;
};

// File, item and process services.
class System {
public:
    virtual ~System() = default;

    // --- files and items ---
    virtual ItemStatus itemStatus(const std::string& path) = 0;
    virtual std::optional<bool> isPackage(const std::string& path) = 0;
    virtual std::optional<bool> isSymbolicLink(const std::string& path) = 0;
    virtual ItemDates dates(const std::string& path) = 0;
    virtual bool isUbiquitousItem(const std::string& path) = 0;
    // The path with every symbolic link resolved (as far as it exists).
    virtual std::string resolvedPath(const std::string& path) = 0;
    // Something exists there, links followed.
    virtual bool exists(const std::string& path) = 0;
    // Every immediate child, hidden ones too; empty on failure.
    virtual std::vector<DirEntry> contents(const std::string& dir) = 0;
    // The identity of what is at the path now, links followed; nothing when nothing is.
    virtual std::optional<FileID> fileID(const std::string& path) = 0;
    // Removes a file or link itself, a folder with its contents; never follows a link,
    // neither on the way to the item nor below it, and never enters another file system.
    virtual std::optional<Error> remove(const std::string& path) = 0;
    // Removes every immediate child of the folder at `dir`, hidden ones too, and never
    // the folder itself; the value is the number of children not removed. The folder
    // is opened once without following a link in any component and must be `judged`
    // when that is given; what is inside on another file system stays (not removed).
    // The error when the folder cannot be opened so (code ELOOP: a link on the way;
    // ESTALE: another folder than `judged` stands there) or cannot be listed; then
    // nothing is removed.
    // `removed`, when given, counts every item removed as the emptying goes, for a
    // progress shown while it runs (read from another thread).
    virtual Result<int> emptyFolder(const std::string& dir, const std::optional<FileID>& judged,
                                    std::atomic<int64_t>* removed = nullptr) = 0;
    // Moves to the user's Trash; the value is the new path when known (may be empty).
    virtual Result<std::string> trash(const std::string& path) = 0;
    // The user's Trash folder.
    virtual std::string trashFolder() = 0;
    // Deletes an item that is in the Trash permanently, with whatever the Trash
    // keeps about it, so the Trash is left as it was before the item came.
    virtual std::optional<Error> removeFromTrash(const std::string& path) { return remove(path); }
    // Where an item that is in the Trash came from, as the Trash's record of it says;
    // nothing when there is no such record.
    virtual std::optional<std::string> trashOrigin(const std::string&) { return std::nullopt; }
    // Size probe of an extended attribute, without following a final link.
    virtual AttrProbe probeAttribute(const std::string& path, const std::string& name) = 0;
    // The two requests above for the entry `name` of the folder open at dirfd, the
    // folder's descriptor sparing a lookup of the whole path; `path` names the same
    // item and is used alone when dirfd is -1 (and by backends that work by path).
    // `folder` is what the walk found there: a regular file is never a package.
    virtual ItemStatus itemStatusAt(int /*dirfd*/, const char* /*name*/, const std::string& path,
                                    bool /*folder*/) {
        return itemStatus(path);
    }
    virtual AttrProbe probeAttributeAt(int /*dirfd*/, const char* /*name*/, const std::string& path,
                                       const std::string& attr) {
        return probeAttribute(path, attr);
    }
    // Whether itemStatusAt and probeAttributeAt may be asked from several threads at
    // once and a little ahead of the decision they serve: plain reads that change
    // nothing anyone can observe.
    virtual bool itemRequestsAhead() { return false; }
    // The public eviction of an item's local copy; nothing on success.
    virtual std::optional<Error> evictUbiquitousItem(const std::string& path) = 0;
    // More than 0 while some descriptor or memory mapping, in any process, holds the
    // file; 0 when none does or the question cannot be asked.
    virtual int openCount(const std::string& path) = 0;
    // The metadata index's last-used date.
    virtual std::optional<std::time_t> lastUsedDate(const std::string& path) = 0;
    // Can the folder be opened for reading.
    virtual bool canOpenDir(const std::string& path) = 0;
    // Why the folder cannot be opened for reading: the error number, 0 when it can.
    virtual int openDirError(const std::string& path) = 0;

    // --- preferences ---
    virtual std::optional<PrefValue> appPreference(const std::string& domain,
                                                   const std::string& key) = 0;
    // Whether another application's preference domain exists at all, readable or not.
    virtual bool hasAppDomain(const std::string& domain) = 0;
    virtual std::optional<PrefValue> defaultsValue(const std::string& key) = 0;
    virtual void setDefaultsValue(const std::string& key, const PrefValue& value) = 0;

    // --- applications and processes ---
    virtual std::optional<std::string> bundleIdentifier(const std::string& bundlePath) = 0;
    // Every running application, from one look at the processes; ask it for many
    // identifiers instead of runningCount for each.
    virtual RunningApps runningApplications() = 0;
    // Every registered application bundle, from one listing of the application folders.
    virtual RegisteredApps registeredApplications() = 0;
    // The apps (no runtimes, no extensions) of the user's Flatpak installation and of
    // every system installation; an installation that cannot be read adds none.
    // Names are in Greek when greek is true and the desktop entry has one.
    virtual std::vector<FlatpakApp> flatpakApps(bool greek) = 0;
    // Uninstalls one Flatpak app from its installation, for good; a system
    // installation asks the desktop for authorization. Nothing on success; on
    // failure or refusal the error, and the app stays.
    virtual std::optional<Error> uninstallFlatpak(const FlatpakPlace& app) = 0;
    // Running instances of one identifier, as runningApplications() sees them now.
    int runningCount(const std::string& bundleID) { return runningApplications().count(bundleID); }
    // The registered copies of one identifier, as registeredApplications() finds them now.
    std::vector<std::string> applications(const std::string& bundleID) {
        return registeredApplications().bundles(bundleID);
    }

    // --- events ---
    // Starts a file-level event stream over root; batches are delivered on queue
    // after latency seconds. A root that is not a folder yet is watched once it is
    // one. When the system's limit of watched folders leaves part of the tree
    // unwatched, `limited` is called once on queue with the command that raises the
    // limit. Null when the stream cannot be created.
    virtual std::unique_ptr<EventStream> watch(const std::string& root, double latency,
                                               SerialQueue& queue,
                                               std::function<void(std::vector<FileEvent>)> batch,
                                               std::function<void(std::string)> limited) = 0;
    virtual std::unique_ptr<SerialQueue> makeQueue(const std::string& label) = 0;

    // --- the file-provider classes, found at run time ---
    virtual ObjectRuntime& runtime() = 0;

    // --- texts of the system ---
    virtual std::string osVersion() = 0;
    virtual std::string numericDate(std::time_t t) = 0;
    virtual std::string mediumDate(std::time_t t) = 0;
    virtual std::string shortTime(std::time_t t) = 0;
};

// A notification action and the request the notifier posts.
struct NotificationAction {
    std::string id;
    std::string title;
};
struct NotificationCategory {
    std::string id;
    std::vector<NotificationAction> actions;
};
struct NotificationRequest {
    std::string id;
    std::string title;
    std::string body;
    std::string category;
    bool sound = false; // with the system's default sound
};

// A modal alert; answer() gives 1000 for the first button, 1001 for the second...,
// and 0 when it ends any other way.
struct Alert {
    enum class Style { warning, informational, critical };
    std::string message;
    std::string informative;
    Style style = Style::warning;
    std::vector<std::string> buttons;
};
constexpr int firstButton = 1000;

// Desktop services the model, the shell and the views use.
class Desktop {
public:
    virtual ~Desktop() = default;

    virtual int runAlert(const Alert& alert) = 0;

    virtual bool loginItemEnabled() = 0;
    virtual std::optional<Error> registerLoginItem() = 0;
    virtual std::optional<Error> unregisterLoginItem() = 0;

    // The notification centre. The response handler gets the request id and the
    // action id of a click; the host calls it on the thread that runs the desktop's
    // event loop (the main thread), other backends may call it on any thread.
    virtual void setNotificationCategories(const std::vector<NotificationCategory>& categories) = 0;
    virtual void requestNotificationAuthorization() = 0;
    virtual void postNotification(const NotificationRequest& request) = 0;
    virtual void setNotificationResponse(std::function<void(std::string, std::string)> handler) = 0;

    virtual void openFolder(const std::string& path) = 0;
    virtual void revealItem(const std::string& path) = 0;
    // Shows the user's Trash, whose files folder is given, where the desktop can
    // show it with its put-back command; by default that folder.
    virtual void openTrash(const std::string& filesFolder) { openFolder(filesFolder); }
};

} // namespace platform
