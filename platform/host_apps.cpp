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

} // namespace

std::optional<std::string> HostSystem::bundleIdentifier(const std::string& bundlePath) {
    Plist info = readPlist(bundlePath + "/Contents/Info.plist");
    std::string id;
    if (!plistText(info.get(), "CFBundleIdentifier", id)) return std::nullopt;
    return id;
}

int HostSystem::runningCount(const std::string& bundleID) {
    DIR* proc = opendir("/proc");
    if (!proc) return 0;
    // Several processes usually share one bundle; read each Info.plist once.
    std::map<std::string, bool> matches;
    int count = 0;
    while (dirent* e = readdir(proc)) {
        const char* pid = e->d_name;
        if (*pid < '1' || *pid > '9') continue;
        char exe[4096];
        const ssize_t n =
            readlinkat(dirfd(proc), (std::string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0) continue; // gone, a kernel thread, or another user's process
        for (const std::string& bundle : enclosingBundles(std::string(exe, size_t(n)))) {
            auto [it, fresh] = matches.try_emplace(bundle, false);
            if (fresh) it->second = bundleIdentifier(bundle) == bundleID;
            if (it->second) {
                ++count;
                break;
            }
        }
    }
    closedir(proc);
    return count;
}

std::vector<std::string> HostSystem::applications(const std::string& bundleID) {
    std::vector<std::string> bundles;
    findBundles("/Applications", 1, bundles);
    std::string home = homeFolder();
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    findBundles((home == "/" ? "" : home) + "/Applications", 1, bundles);
    std::vector<std::string> out;
    for (const std::string& b : bundles)
        if (bundleIdentifier(b) == bundleID) out.push_back(b);
    return out;
}

} // namespace platform
