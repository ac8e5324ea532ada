// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/flatpak_library.h"

#include <dlfcn.h>

namespace platform {

namespace {

struct Loaded {
    FlatpakLibrary functions{};
    bool complete = false;
    std::string problem;
};

template <class F> bool resolve(void* handle, const char* name, F& slot, std::string& problem) {
    slot = reinterpret_cast<F>(::dlsym(handle, name));
    if (!slot) problem = std::string(flatpakSoname) + " has no " + name;
    return slot != nullptr;
}

Loaded load() {
    Loaded out;
    // Local: its symbols stay out of the lookups of everything loaded later. Now: a
    // missing function shows here, not as a crash at its first call.
    void* handle = ::dlopen(flatpakSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        out.problem = why ? why : std::string(flatpakSoname) + " cannot be loaded";
        return out;
    }
    FlatpakLibrary& f = out.functions;
    std::string& p = out.problem;
#define ROOMWELL_FLATPAK(name) resolve(handle, "flatpak_" #name, f.name, p)
    out.complete =
        ROOMWELL_FLATPAK(installation_new_user) && ROOMWELL_FLATPAK(get_system_installations) &&
        ROOMWELL_FLATPAK(installation_get_path) && ROOMWELL_FLATPAK(installation_get_is_user) &&
        ROOMWELL_FLATPAK(installation_list_installed_refs_by_kind) &&
        ROOMWELL_FLATPAK(ref_get_name) && ROOMWELL_FLATPAK(ref_format_ref_cached) &&
        ROOMWELL_FLATPAK(installed_ref_get_deploy_dir) &&
        ROOMWELL_FLATPAK(installed_ref_get_installed_size) &&
        ROOMWELL_FLATPAK(installed_ref_get_appdata_name) &&
        ROOMWELL_FLATPAK(transaction_new_for_installation) &&
        ROOMWELL_FLATPAK(transaction_add_uninstall) && ROOMWELL_FLATPAK(transaction_run) &&
        ROOMWELL_FLATPAK(instance_get_all) && ROOMWELL_FLATPAK(instance_get_app) &&
        ROOMWELL_FLATPAK(instance_is_running) && ROOMWELL_FLATPAK(error_quark) &&
        resolve(handle, "g_object_ref", f.object_ref, p) &&
        resolve(handle, "g_object_unref", f.object_unref, p) &&
        resolve(handle, "g_file_get_path", f.file_get_path, p);
#undef ROOMWELL_FLATPAK
    // An incomplete library stays loaded, as a complete one does: its constructors ran.
    return out;
}

// Loaded once, on first use, from whichever thread asks first.
const Loaded& loaded() {
    static const Loaded value = load();
    return value;
}

} // namespace

const FlatpakLibrary* flatpakLibrary() {
    const Loaded& l = loaded();
    return l.complete ? &l.functions : nullptr;
}

const std::string& flatpakLibraryProblem() {
    return loaded().problem;
}

} // namespace platform
