// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host_login.h"

#include "platform/env.h"
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/own_file.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* domain = "NSPOSIXErrorDomain";

Error posixError(int code, const std::string& what, bool greek) {
    return Error{domain, code, what + " (" + errorReason(code, greek) + ")", nullptr};
}

std::string selfExecutable() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Quoting of one Exec argument: double quotes around any argument with a reserved
// character, and inside them a backslash before ", `, $ and \.
std::string quoteArgument(const std::string& arg) {
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string out;
    const bool quote = arg.empty() || arg.find_first_of(reserved) != std::string::npos;
    if (quote) out += '"';
    for (char c : arg) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
        // A lone % would start a field code.
        if (c == '%') out += '%';
        out += c;
    }
    if (quote) out += '"';
    return out;
}

// The arguments as one Exec line, before the key file's escapes.
std::string commandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += ' ';
        line += quoteArgument(a);
    }
    return line;
}

// Desktop entries are read and written by GLib's key-file parser, the one the
// desktops' sessions read them with, so both agree on groups, escapes and booleans.
struct KeyFileFree {
    void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

constexpr const char* mainGroup = G_KEY_FILE_DESKTOP_GROUP;

// A boolean key of the main group: its value, or `otherwise` when it is missing or is
// no boolean.
bool flag(GKeyFile* k, const char* key, bool otherwise) {
    GError* error = nullptr;
    const gboolean v = g_key_file_get_boolean(k, mainGroup, key, &error);
    if (error) {
        g_error_free(error);
        return otherwise;
    }
    return v != FALSE;
}

} // namespace

LoginItem::LoginItem(bool greek) : LoginItem(selfExecutable(), greek) {}
LoginItem::LoginItem(std::string executable, bool greek)
    : program_(programFor(std::move(executable))), greek_(greek) {}

LoginItem::Program LoginItem::programFor(std::string executable) {
    constexpr std::string_view deleted = " (deleted)";
    if (executable.size() > deleted.size() && executable.ends_with(deleted))
        executable.resize(executable.size() - deleted.size());
    Program program{executable, false};
    const size_t name = executable.rfind('/');
    if (name == std::string::npos || name == 0) return program;
    const std::string bin = executable.substr(0, name);
    const size_t up = bin.rfind('/');
    if (up == std::string::npos || bin.compare(up, std::string::npos, "/bin") != 0) return program;
    const std::string entry = bin.substr(0, up) + "/share/applications/" + appID + ".desktop";
    struct stat st {};
    program.installed = stat(entry.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    return program;
}

std::string LoginItem::entryPath() {
    return configHome() + "/autostart/" + appID + ".desktop";
}

std::string LoginItem::execLine(const std::vector<std::string>& argv) {
    const std::string line = commandLine(argv);
    // As the file holds it: the key file's own escapes over the quoted line.
    const KeyFile k(g_key_file_new());
    g_key_file_set_string(k.get(), mainGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, line.c_str());
    gchar* raw = g_key_file_get_value(k.get(), mainGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, nullptr);
    std::string value = raw ? raw : "";
    g_free(raw);
    return value;
}

bool LoginItem::enabled() const {
    // Present means a regular file of bounded size: a folder or a pipe under the
    // entry's name is no entry, and reading it never waits.
    const std::optional<std::string> text = readOutsideFile(entryPath(), desktopEntryCap);
    if (!text) return false;
    // An entry the session cannot read starts nothing.
    const KeyFile k(g_key_file_new());
    if (!g_key_file_load_from_data(k.get(), text->data(), text->size(), G_KEY_FILE_NONE, nullptr) ||
        !g_key_file_has_group(k.get(), mainGroup))
        return false;
    // Hidden=true: the user deleted the entry; X-GNOME-Autostart-enabled=false: the
    // user turned it off in the desktop's settings (GNOME, Xfce, MATE write it).
    return !flag(k.get(), G_KEY_FILE_DESKTOP_KEY_HIDDEN, false) &&
           flag(k.get(), "X-GNOME-Autostart-enabled", true);
}

std::optional<Error> LoginItem::registerItem() const {
    const std::string failed =
        greek_ ? "Το στοιχείο εκκίνησης δεν γράφτηκε" : "The login item could not be written";
    const std::string& executable = program_.path;
    if (executable.empty() || executable.front() != '/')
        return posixError(ENOENT, failed + ": " + executable, greek_);
    // A desktop reads an entry's values as UTF-8 only: an entry naming a path that is
    // not would be there and yet start nothing.
    if (!g_utf8_validate(executable.data(), gssize(executable.size()), nullptr))
        return posixError(EILSEQ, failed + ": " + executable, greek_);
    const std::string path = entryPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (const int e = makeFolders(folder)) return posixError(e, failed + ": " + folder, greek_);

    // A fresh entry: one the user left behind may hold keys (OnlyShowIn, Hidden …) that
    // would keep it from starting now that it is asked for.
    const KeyFile k(g_key_file_new());
    GKeyFile* e = k.get();
    g_key_file_set_string(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_TYPE,
                          G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
    g_key_file_set_string(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_NAME, "Roomwell");
    // TryExec: a session skips the entry once the program has gone (uninstalled, or
    // its folder moved) instead of failing to start it at every login.
    g_key_file_set_string(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_TRY_EXEC, executable.c_str());
    g_key_file_set_string(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_EXEC,
                          commandLine({executable, loginMark}).c_str());
    // The icon theme holds the program's icon only where it was installed.
    if (program_.installed) g_key_file_set_string(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_ICON, appID);
    g_key_file_set_boolean(e, mainGroup, G_KEY_FILE_DESKTOP_KEY_TERMINAL, FALSE);
    g_key_file_set_boolean(e, mainGroup, "X-GNOME-Autostart-enabled", TRUE);
    gsize length = 0;
    gchar* data = g_key_file_to_data(e, &length, nullptr);
    const std::string text(data, length);
    g_free(data);

    // The entry is replaced as a whole; an entry that is a link is replaced as a link,
    // its target is never written.
    if (const int err = replaceFile(path, text, 0644))
        return posixError(err, failed + ": " + path, greek_);
    return std::nullopt;
}

std::optional<Error> LoginItem::unregisterItem() const {
    const std::string path = entryPath();
    // unlink removes the entry's own name in the autostart folder; when the entry is
    // a link, the link goes and whatever it points to stays.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return posixError(errno,
                          std::string(greek_ ? "Το στοιχείο εκκίνησης δεν αφαιρέθηκε"
                                             : "The login item could not be removed") +
                              ": " + path,
                          greek_);
    return std::nullopt;
}

} // namespace platform
