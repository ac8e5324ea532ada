// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/own_module.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace platform {

namespace {

// Finds a shared object relative to the running binary and resolves one function in it.
// loadOwnFunction reads the binary's path here, ownModulePaths turns it into candidates, and the
// first that exists is loaded. An empty string, given when readlink fails, yields no candidates
// and so ends as a reported problem.
std::string runningExecutable() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

} // namespace

// For /opt/x/app and m.so the first candidate is /opt/x/m.so; a path not starting with a slash
// gives none.
std::vector<std::string> ownModulePaths(const std::string& executable, const std::string& file) {
    const size_t slash = executable.rfind('/');
    if (executable.empty() || executable[0] != '/' || slash == std::string::npos) return {};
    const std::string dir = executable.substr(0, slash + 1);
    return {dir + file, dir + ROOMWELL_MODULE_DIR + "/" + file};
}

OwnFunction loadOwnFunction(const std::string& file, const char* symbol) {
    const std::string executable = runningExecutable();
    const std::vector<std::string> paths = ownModulePaths(executable, file);
    if (paths.empty()) return {nullptr, "the running program's path cannot be read"};
    for (const std::string& path : paths) {
        if (::access(path.c_str(), F_OK) != 0) continue;
        // Local: its symbols stay its own. Now: a missing symbol shows here, not at a call.
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A candidate that exists but won't load ends the search, so its error isn't hidden by a
        // later one.
        if (!handle) {
            const char* why = ::dlerror();
            return {nullptr, why ? why : path + " cannot be loaded"};
        }
        void* function = ::dlsym(handle, symbol);
        if (!function) return {nullptr, path + " has no " + symbol};
        return {function, {}};
    }
    return {nullptr, paths.back() + ": " + std::strerror(ENOENT)};
}

} // namespace platform
