// SPDX-License-Identifier: GPL-3.0-or-later
// Application bundles, running applications and registered copies on this host.
#include "platform/env.h"
#include "platform/host.h"
#include "platform/plist.h"

#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The bundle folders below dir whose names end in ".app", as dirfd-relative
// status calls see them: links are never followed, so a link to a bundle is
// not a copy of its own and a linked vendor folder is not entered.
void findBundles(const std::string& dir, int depth, std::vector<std::string>& out) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return;
    }
    std::vector<std::string> subfolders;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        const std::string path = dir + "/" + name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0)
            out.push_back(path);
        else if (depth > 0)
            subfolders.push_back(path);
    }
    // The listing is closed before going down, so descriptors stay few.
    closedir(d);
    for (const std::string& sub : subfolders) findBundles(sub, depth - 1, out);
}

// The ".app" folders that contain path, innermost first.
std::vector<std::string> enclosingBundles(const std::string& path) {
    std::vector<std::string> out;
    for (size_t end = path.rfind('/'); end != std::string::npos && end > 0;
         end = path.rfind('/', end - 1)) {
        const std::string_view prefix(path.data(), end);
        if (prefix.size() > 4 && prefix.substr(prefix.size() - 4) == ".app")
            out.emplace_back(prefix);
    }
    return out;
}

// The application a Flatpak sandbox runs, from the sandbox's own /.flatpak-info
// ("[Application]" then "name=ID"), reached through the process's root; empty when
// there is none. Read bounded: a regular file, taken only up to a small cap.
std::string flatpakOf(int procFd, const char* pid) {
    constexpr size_t cap = 64 * 1024;
    const std::string rel = std::string(pid) + "/root/.flatpak-info";
    const int fd = openat(procFd, rel.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    std::string text;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.resize(cap);
        size_t got = 0;
        ssize_t n = 0;
        while (got < cap && (n = read(fd, text.data() + got, cap - got)) > 0) got += size_t(n);
        text.resize(got);
    }
    close(fd);
    bool inApplication = false;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (!line.empty() && line.front() == '[')
            inApplication = line == "[Application]";
        else if (inApplication && line.substr(0, 5) == "name=")
            return std::string(line.substr(5));
    }
    return {};
}

std::optional<std::string> identifierOf(const std::string& bundlePath) {
    Plist info = readPlist(bundlePath + "/Contents/Info.plist");
    std::string id;
    if (!plistText(info.get(), "CFBundleIdentifier", id)) return std::nullopt;
    return id;
}

} // namespace

std::optional<std::string> HostSystem::bundleIdentifier(const std::string& bundlePath) {
    return identifierOf(bundlePath);
}

const std::vector<LinuxBuild>& linuxBuilds() {
    static const std::vector<LinuxBuild> builds{
        {"com.google.Chrome", "/opt/google/chrome/chrome", "com.google.Chrome"}};
    return builds;
}

RunningApps runningApplications(const std::vector<LinuxBuild>& builds) {
    RunningApps out;
    DIR* proc = opendir("/proc");
    if (!proc) return out;
    bool flatpaks = false;
    for (const LinuxBuild& b : builds) flatpaks = flatpaks || !b.flatpak.empty();
    // Several processes usually share one bundle; read each Info.plist once.
    std::map<std::string, std::optional<std::string>, std::less<>> ids;
    while (dirent* e = readdir(proc)) {
        const char* pid = e->d_name;
        if (*pid < '1' || *pid > '9') continue;
        char buf[4096];
        const ssize_t n =
            readlinkat(dirfd(proc), (std::string(pid) + "/exe").c_str(), buf, sizeof buf - 1);
        // A process that is gone, a kernel thread or another user's process has no
        // executable to see, but its sandbox may still name its application.
        std::string_view exe = n > 0 ? std::string_view(buf, size_t(n)) : std::string_view{};
        for (const std::string& bundle : enclosingBundles(std::string(exe))) {
            auto [it, fresh] = ids.try_emplace(bundle);
            if (fresh) it->second = identifierOf(bundle);
            if (it->second) {
                ++out.instances[*it->second];
                break;
            }
        }
        // An executable replaced while it runs (an update) reads "PATH (deleted)".
        constexpr std::string_view deleted = " (deleted)";
        if (exe.size() > deleted.size() && exe.substr(exe.size() - deleted.size()) == deleted)
            exe.remove_suffix(deleted.size());
        const std::string sandbox = flatpaks ? flatpakOf(dirfd(proc), pid) : std::string();
        for (const LinuxBuild& b : builds)
            if ((!exe.empty() && exe == b.executable) || (!sandbox.empty() && sandbox == b.flatpak))
                ++out.instances[b.bundleID];
    }
    closedir(proc);
    return out;
}

RunningApps HostSystem::runningApplications() {
    RunningApps out = platform::runningApplications(linuxBuilds());
    addFlatpakInstances(out);
    return out;
}

RegisteredApps HostSystem::registeredApplications() {
    std::vector<std::string> bundles;
    findBundles("/Applications", 1, bundles);
    std::string home = homeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    findBundles((home == "/" ? "" : home) + "/Applications", 1, bundles);
    RegisteredApps out;
    for (const std::string& b : bundles)
        if (std::optional<std::string> id = identifierOf(b)) out.paths[*id].push_back(b);
    addFlatpakDeployments(out);
    return out;
}

} // namespace platform
