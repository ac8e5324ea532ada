// SPDX-License-Identifier: GPL-3.0-or-later
// The Flatpak apps of the user's and the system installations, through libflatpak
// (loaded at first use, flatpak_library.h): the listing, the running instances, the
// uninstall. The type-checking casts of flatpak.h call libflatpak, so its objects are
// cast plainly, each to the type its array is documented to hold.
#include "platform/env.h"
#include "platform/flatpak_library.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/path.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <sys/stat.h>

namespace platform {

namespace {

// Only objects libflatpak made are owned, so its table is there.
struct GObjectFree {
    void operator()(void* p) const { flatpakLibrary()->object_unref(p); }
};
template <class T> using Owned = std::unique_ptr<T, GObjectFree>;

struct ArrayFree {
    void operator()(GPtrArray* a) const { g_ptr_array_unref(a); }
};
using Array = std::unique_ptr<GPtrArray, ArrayFree>;

struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

std::string takeText(char* s) {
    std::string out = text(s);
    g_free(s);
    return out;
}

Error flatpakError(const FlatpakLibrary& fp, GError* e) {
    const std::unique_ptr<GError, ErrorFree> owned(e);
    if (!e) return {"FlatpakError", 0, "Flatpak did not say why.", nullptr};
    return {e->domain == fp.error_quark() ? "FlatpakError" : text(g_quark_to_string(e->domain)),
            e->code, text(e->message), nullptr};
}

// Why nothing can be done through Flatpak here.
Error libraryMissing() {
    const std::string& why = flatpakLibraryProblem();
    return {"FlatpakError", 0,
            interfaceGreek() ? "Η βιβλιοθήκη του Flatpak δεν φορτώθηκε: " + why + "."
                             : "Flatpak's library could not be loaded: " + why + ".",
            nullptr};
}

std::string installationFolder(const FlatpakLibrary& fp, FlatpakInstallation* inst) {
    // get_path hands out a new reference.
    const Owned<GFile> path(fp.installation_get_path(inst));
    return path ? takeText(fp.file_get_path(path.get())) : std::string();
}

// An installation holds apps only once its repository exists. libflatpak makes the
// folder and its repository when it opens one that has none (~/.local/share/flatpak
// in a home that never installed a Flatpak app), and looking must change nothing; so
// the folders are looked at before libflatpak opens them.
bool hasRepository(const std::string& folder) {
    struct stat st {};
    return ::stat((folder + "/repo").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string environmentPath(const char* name, const std::string& otherwise) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : otherwise;
}

// The user's installation, then every system installation: the default one (its
// place follows FLATPAK_SYSTEM_DIR, as libflatpak's does) and those the system's
// Flatpak configuration adds, which are asked for only where the default exists. One
// that cannot be opened is left out. libflatpak is loaded only where there is one to
// open; where it cannot be, there are none.
struct Installations {
    const FlatpakLibrary* flatpak = nullptr; // set wherever `list` is not empty
    std::vector<Owned<FlatpakInstallation>> list;
};
Installations installations() {
    Installations out;
    const bool user = hasRepository(environmentPath("FLATPAK_USER_DIR", dataHome() + "/flatpak"));
    const bool system = hasRepository(environmentPath("FLATPAK_SYSTEM_DIR", "/var/lib/flatpak"));
    if (!user && !system) return out;
    const FlatpakLibrary* fp = flatpakLibrary();
    if (!fp) return out;
    out.flatpak = fp;
    if (user)
        if (FlatpakInstallation* inst = fp->installation_new_user(nullptr, nullptr))
            out.list.emplace_back(inst);
    if (!system) return out;
    if (GPtrArray* all = fp->get_system_installations(nullptr, nullptr)) {
        const Array owned(all);
        for (guint i = 0; i < all->len; ++i)
            out.list.emplace_back(static_cast<FlatpakInstallation*>(fp->object_ref(all->pdata[i])));
    }
    return out;
}

// Calls each(ref) for every app installed there; runtimes and extensions are refs
// of another kind and never come.
template <class Each>
void forEachApp(const FlatpakLibrary& fp, FlatpakInstallation* inst, Each each) {
    GPtrArray* refs =
        fp.installation_list_installed_refs_by_kind(inst, FLATPAK_REF_KIND_APP, nullptr, nullptr);
    if (!refs) return;
    const Array owned(refs);
    for (guint i = 0; i < refs->len; ++i) each(static_cast<FlatpakInstalledRef*>(refs->pdata[i]));
}

// The exported desktop entry's Name, in Greek when asked and present; empty when the
// entry is missing, too large or not a key file.
struct Entry {
    std::string name;
    std::string icon;
};
Entry desktopEntry(const std::string& deployDir, const std::string& id, bool greek) {
    // The app ID is a safe name here (the caller checked it), so the entry's path
    // stays inside the deployment's export folder.
    const std::optional<std::string> data = readOutsideFile(
        deployDir + "/export/share/applications/" + id + ".desktop", desktopEntryCap);
    if (!data) return {};
    const std::unique_ptr<GKeyFile, KeyFileFree> keys(g_key_file_new());
    if (!g_key_file_load_from_data(keys.get(), data->data(), data->size(), G_KEY_FILE_NONE,
                                   nullptr))
        return {};
    // "el" takes Name[el] and else Name; for English plain Name, whatever the
    // process's locale says.
    Entry e;
    e.name =
        greek ? takeText(g_key_file_get_locale_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                                      G_KEY_FILE_DESKTOP_KEY_NAME, "el", nullptr))
              : takeText(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                               G_KEY_FILE_DESKTOP_KEY_NAME, nullptr));
    e.icon = takeText(g_key_file_get_string(keys.get(), G_KEY_FILE_DESKTOP_GROUP,
                                            G_KEY_FILE_DESKTOP_KEY_ICON, nullptr));
    return e;
}

// A regular file of a size an icon can have; the window reads it later.
bool isIconFile(const std::string& path) {
    constexpr off_t cap = off_t(4) << 20;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= cap;
}

// The icon the deployment exports under the entry's icon name (Flatpak exports only
// names that begin with the app ID): the bitmap nearest a list row's size, else the
// scalable one.
std::string exportedIcon(const std::string& deployDir, const std::string& iconName) {
    if (iconName.empty() || iconName.find('/') != std::string::npos || iconName == "." ||
        iconName == "..")
        return {};
    const std::string base = deployDir + "/export/share/icons/hicolor/";
    for (const char* size : {"64x64", "128x128", "96x96", "48x48", "256x256", "512x512", "32x32"}) {
        const std::string png = base + size + "/apps/" + iconName + ".png";
        if (isIconFile(png)) return png;
    }
    const std::string svg = base + "scalable/apps/" + iconName + ".svg";
    return isIconFile(svg) ? svg : std::string();
}

// GNOME Shell's record of each app's last use: the "last-seen" seconds of each
// <application id="ID.desktop" .../> in its application_state file, the latest
// across its contexts. Empty without the file.
std::map<std::string, std::time_t, std::less<>> lastSeen() {
    std::map<std::string, std::time_t, std::less<>> out;
    const std::optional<std::string> data =
        readOutsideFile(dataHome() + "/gnome-shell/application_state", desktopEntryCap);
    if (!data) return out;
    const std::string_view all(*data);
    auto attribute = [](std::string_view tag, std::string_view name) -> std::string_view {
        const std::string key = " " + std::string(name) + "=\"";
        const size_t at = tag.find(key);
        if (at == std::string_view::npos) return {};
        const size_t from = at + key.size();
        const size_t end = tag.find('"', from);
        return end == std::string_view::npos ? std::string_view{} : tag.substr(from, end - from);
    };
    for (size_t at = all.find("<application "); at != std::string_view::npos;
         at = all.find("<application ", at + 1)) {
        const size_t end = all.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = all.substr(at, end - at);
        std::string_view id = attribute(tag, "id");
        constexpr std::string_view suffix = ".desktop";
        if (id.size() <= suffix.size() || id.substr(id.size() - suffix.size()) != suffix) continue;
        id.remove_suffix(suffix.size());
        const std::string seen(attribute(tag, "last-seen"));
        char* stop = nullptr;
        const long long t = std::strtoll(seen.c_str(), &stop, 10);
        if (seen.empty() || *stop != '\0' || t <= 0) continue;
        auto [it, fresh] = out.try_emplace(std::string(id), std::time_t(t));
        if (!fresh && it->second < std::time_t(t)) it->second = std::time_t(t);
    }
    return out;
}

} // namespace

std::vector<FlatpakApp> HostSystem::flatpakApps(bool greek) {
    std::vector<FlatpakApp> out;
    const Installations all = installations();
    if (all.list.empty()) return out;
    const FlatpakLibrary& fp = *all.flatpak;
    const auto seen = lastSeen();
    for (const auto& inst : all.list) {
        const std::string folder = installationFolder(fp, inst.get());
        const bool user = fp.installation_get_is_user(inst.get());
        forEachApp(fp, inst.get(), [&](FlatpakInstalledRef* ref) {
            FlatpakApp app;
            app.id = text(fp.ref_get_name(&ref->parent));
            app.where = {folder, text(fp.ref_format_ref_cached(&ref->parent)), user};
            app.deployDir = text(fp.installed_ref_get_deploy_dir(ref));
            app.size = int64_t(fp.installed_ref_get_installed_size(ref));
            // Nothing is read through an ID that could name a path elsewhere; the
            // inventory leaves such an app out anyway.
            if (safeIdentifier(app.id)) {
                const Entry entry = desktopEntry(app.deployDir, app.id, greek);
                app.name = entry.name;
                app.icon = exportedIcon(app.deployDir, entry.icon.empty() ? app.id : entry.icon);
                if (const auto it = seen.find(app.id); it != seen.end()) app.used = it->second;
            }
            if (app.name.empty()) app.name = text(fp.installed_ref_get_appdata_name(ref));
            if (app.name.empty()) app.name = app.id.substr(app.id.rfind('.') + 1);
            out.push_back(std::move(app));
        });
    }
    return out;
}

std::optional<Error> HostSystem::uninstallFlatpak(const FlatpakPlace& app) {
    if (!flatpakLibrary()) return libraryMissing();
    const Installations all = installations();
    for (const auto& inst : all.list) {
        const FlatpakLibrary& fp = *all.flatpak;
        if (installationFolder(fp, inst.get()) != app.installation) continue;
        GError* error = nullptr;
        const Owned<FlatpakTransaction> t(
            fp.transaction_new_for_installation(inst.get(), nullptr, &error));
        if (!t) return flatpakError(fp, error);
        // The app alone: its runtime may serve other apps, and its data stays for
        // the caller to move to the Trash.
        if (!fp.transaction_add_uninstall(t.get(), app.ref.c_str(), &error) ||
            !fp.transaction_run(t.get(), nullptr, &error))
            return flatpakError(fp, error);
        return std::nullopt;
    }
    return Error{"FlatpakError", FLATPAK_ERROR_NOT_INSTALLED,
                 "The installation of " + app.ref + " is not there any more.", nullptr};
}

void addFlatpakInstances(RunningApps& out) {
    const FlatpakLibrary* fp = flatpakLibrary();
    if (!fp) return;
    GPtrArray* all = fp->instance_get_all();
    if (!all) return;
    const Array owned(all);
    for (guint i = 0; i < all->len; ++i) {
        FlatpakInstance* instance = static_cast<FlatpakInstance*>(all->pdata[i]);
        const char* app = fp->instance_get_app(instance);
        if (app && fp->instance_is_running(instance)) ++out.instances[app];
    }
}

void addFlatpakDeployments(RegisteredApps& out) {
    const Installations all = installations();
    for (const auto& inst : all.list)
        forEachApp(*all.flatpak, inst.get(), [&](FlatpakInstalledRef* ref) {
            out.paths[text(all.flatpak->ref_get_name(&ref->parent))].push_back(
                text(all.flatpak->installed_ref_get_deploy_dir(ref)));
        });
}

} // namespace platform
