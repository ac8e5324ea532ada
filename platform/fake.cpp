// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/fake.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace platform {

namespace {

// The attribute's value: absent (nullopt), or whether it reads "1".
std::optional<bool> flag(const std::string& path, const char* name, bool* failed = nullptr) {
    // At most 7 bytes are read into the zeroed buffer. A longer value makes lgetxattr fail with
    // ERANGE, which counts as a failure below, not as an absent attribute.
    char buf[8] = {};
    ssize_t n = lgetxattr(path.c_str(), name, buf, sizeof buf - 1);
    if (n < 0) {
        // ENODATA only means that the attribute is not set. Any other error, such as ENOENT for a
        // missing file, is reported through failed when the caller passed it.
        if (failed && errno != ENODATA) *failed = true;
        return std::nullopt;
    }
    return std::string(buf, size_t(n)) == "1";
}

void setFlag(const std::string& path, const char* name, bool on) {
    // Flags of 0 create the attribute or replace its value. Turning a flag off writes "0", so it
    // then reads as false, not as absent.
    lsetxattr(path.c_str(), name, on ? "1" : "0", 1, 0);
}

} // namespace

void FakeSystem::setUploaded(const std::string& path, bool on) {
    setFlag(path, "user.rw.uploaded", on);
}
void FakeSystem::setConflicts(const std::string& path, bool on) {
    setFlag(path, "user.rw.conflicts", on);
}

ItemStatus FakeSystem::itemStatus(const std::string& path) {
    bool failed = false;
    // Presence alone counts: even a value of "0" makes the request fail.
    if (flag(path, "user.rw.unreadable").has_value()) return {};
    ItemStatus s;
    s.isPackage = isPackage(path);
    s.uploaded = flag(path, "user.rw.uploaded", &failed);
    s.conflicts = flag(path, "user.rw.conflicts", &failed);
    // Either read can set failed, and then the whole status is dropped, the package flag included.
    if (failed) return {};
    return s;
}

std::optional<Error> FakeSystem::evictUbiquitousItem(const std::string& path) {
    if (flag(path, "user.rw.evictfail").has_value()) return evictError;
    auto evictFile = [](const std::string& file) -> bool {
        struct stat st {};
        if (lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        // Cutting a 4096-byte file to 0 frees its blocks, and growing it back leaves a hole: the
        // size is still 4096, but the content reads as zeros. The size comes from the lstat above,
        // taken before the first cut.
        return truncate(file.c_str(), 0) == 0 && truncate(file.c_str(), st.st_size) == 0;
    };
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return Error{"NSCocoaErrorDomain", 4, "The file doesn’t exist.", nullptr};
    if (S_ISDIR(st.st_mode)) {
        // A package goes as a whole: every regular file inside loses its local copy.
        std::vector<std::string> stack{path};
        // Folders wait on an explicit stack instead of recursion. Results of evictFile are ignored
        // in here, so an entry that is not a regular file does not fail the package, whereas a
        // single path that cannot be evicted returns evictError.
        while (!stack.empty()) {
            const std::string dir = stack.back();
            stack.pop_back();
            for (const DirEntry& e : contents(dir)) {
                if (e.isDir)
                    stack.push_back(e.path);
                else
                    evictFile(e.path);
            }
        }
    } else if (!evictFile(path)) {
        return evictError;
    }
    std::lock_guard lock(mutex);
    // Only the path asked for is recorded, once, even when a package held many files.
    evicted.push_back(path);
    return std::nullopt;
}

bool FakeSystem::isUbiquitousItem(const std::string& path) {
    std::lock_guard lock(mutex);
    return ubiquitous.count(path) > 0;
}

int FakeSystem::openCount(const std::string& path) {
    std::lock_guard lock(mutex);
    // A listed path counts as open once without asking the host; other paths get the host's real
    // count.
    if (openPaths.count(path)) return 1;
    return HostSystem::openCount(path);
}

RunningApps FakeSystem::runningApplications() {
    std::lock_guard lock(mutex);
    return {running};
}

RegisteredApps FakeSystem::registeredApplications() {
    std::lock_guard lock(mutex);
    // The Flatpak folders are appended to a copy, so repeated calls do not pile them up in the
    // registered table.
    RegisteredApps out{registered};
    // As on the host, every Flatpak deployment is a registered copy of its app.
    for (const FlatpakApp& app : flatpaks) out.paths[app.id].push_back(app.deployDir);
    return out;
}

std::vector<FlatpakApp> FakeSystem::flatpakApps(bool) {
    std::lock_guard lock(mutex);
    return flatpaks;
}

std::optional<Error> FakeSystem::uninstallFlatpak(const FlatpakPlace& app) {
    std::lock_guard lock(mutex);
    // A scripted failure returns before anything is recorded or removed.
    if (uninstallFailure) return uninstallFailure;
    uninstalled.push_back(app.ref);
    // Reference and installation must both match, so the same app in another installation stays
    // listed.
    std::erase_if(flatpaks, [&](const FlatpakApp& a) {
        return a.where.ref == app.ref && a.where.installation == app.installation;
    });
    return std::nullopt;
}

int FakeDesktop::runAlert(const Alert& alert) {
    alerts.push_back(alert);
    // With answers {1, 2}, three alerts return 1, 2 and then 0.
    if (answers.empty()) return 0;
    int a = answers.front();
    answers.erase(answers.begin());
    return a;
}

std::unique_ptr<EventStream> FakeSystem::watch(const std::string& root, double latency,
                                               SerialQueue& queue,
                                               std::function<void(std::vector<FileEvent>)> batch,
                                               std::function<void(std::string)> limited) {
    // The notice is queued on the stream's own queue, not called from inside watch. The lambda
    // takes copies of the callback and the text, and must do so before the next line moves the
    // callback away.
    if (watchLimit && limited) queue.async([limited, raise = *watchLimit] { limited(raise); });
    return HostSystem::watch(root, latency, queue, std::move(batch), std::move(limited));
}

std::optional<Error> FakeDesktop::registerLoginItem() {
    // The call is recorded before the scripted failure is checked, so a failed attempt shows in
    // loginCalls while loginEnabled keeps its value.
    loginCalls.push_back(true);
    if (loginFailure) return loginFailure;
    loginEnabled = true;
    return std::nullopt;
}

std::optional<Error> FakeDesktop::unregisterLoginItem() {
    loginCalls.push_back(false);
    if (loginFailure) return loginFailure;
    loginEnabled = false;
    return std::nullopt;
}

} // namespace platform
