// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libflatpak, loaded when the Flatpak apps are first asked for rather than with the
// program: it brings some forty libraries of its own (OSTree, curl, GPGME, AppStream…)
// that every other run would load for nothing. flatpak.h still gives the types and
// constants; every function of libflatpak is called through this table, and so are
// those of GObject and GIO it needs (references, a GFile's path), which come with it.
// GLib's own (GError, GPtrArray, GKeyFile) come from the GLib the program links, which
// is the one libflatpak uses too.

#include <flatpak.h>

#include <string>

namespace platform {

struct FlatpakLibrary {
    decltype(&flatpak_installation_new_user) installation_new_user;
    decltype(&flatpak_get_system_installations) get_system_installations;
    decltype(&flatpak_installation_get_path) installation_get_path;
    decltype(&flatpak_installation_get_is_user) installation_get_is_user;
    decltype(&flatpak_installation_list_installed_refs_by_kind)
        installation_list_installed_refs_by_kind;
    decltype(&flatpak_ref_get_name) ref_get_name;
    decltype(&flatpak_ref_format_ref_cached) ref_format_ref_cached;
    decltype(&flatpak_installed_ref_get_deploy_dir) installed_ref_get_deploy_dir;
    decltype(&flatpak_installed_ref_get_installed_size) installed_ref_get_installed_size;
    decltype(&flatpak_installed_ref_get_appdata_name) installed_ref_get_appdata_name;
    decltype(&flatpak_transaction_new_for_installation) transaction_new_for_installation;
    decltype(&flatpak_transaction_add_uninstall) transaction_add_uninstall;
    decltype(&flatpak_transaction_run) transaction_run;
    decltype(&flatpak_instance_get_all) instance_get_all;
    decltype(&flatpak_instance_get_app) instance_get_app;
    decltype(&flatpak_instance_is_running) instance_is_running;
    decltype(&flatpak_error_quark) error_quark;
    decltype(&g_object_ref) object_ref;
    decltype(&g_object_unref) object_unref;
    decltype(&g_file_get_path) file_get_path;
};

// The soname loaded: the library's ABI, not its development link.
inline constexpr const char* flatpakSoname = "libflatpak.so.0";

// The functions of libflatpak, loaded on the first call (once, from any thread); null
// where the library cannot be loaded or lacks one of them, and then
// flatpakLibraryProblem() says why. The library stays loaded for the process's life:
// the GObject types it registers cannot be unregistered.
const FlatpakLibrary* flatpakLibrary();
// Why flatpakLibrary() is null ("libflatpak.so.0: cannot open shared object file…"),
// empty while it is not.
const std::string& flatpakLibraryProblem();

} // namespace platform
