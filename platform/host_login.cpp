#include "platform/host_login.h"

#include "platform/env.h"
#include "platform/error_reason.h"
#include "platform/host.h"
#include "platform/outside_file.h"
#include "platform/own_file.h"

#include <cerrno>
#include <cstring>
#include <sstream>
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

// The string escapes every value of a desktop entry goes through when read.
std::string escapeValue(const std::string& v) {
    std::string out;
    for (char c : v) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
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
    std::string line;
    for (const std::string& a : argv) {
        if (!line.empty()) line += ' ';
        line += quoteArgument(a);
    }
    return escapeValue(line);
}

bool LoginItem::enabled() const {
    // Present means a regular file of bounded size: a folder or a pipe under the
    // entry's name is no entry, and reading it never waits.
    const std::optional<std::string> text = readOutsideFile(entryPath(), desktopEntryCap);
    if (!text) return false;
    std::istringstream in(*text);
    // Hidden=true in the main group means the entry was deleted by the user.
    std::string line;
    bool mainGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            mainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (mainGroup && line.rfind("Hidden", 0) == 0) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq), value = line.substr(eq + 1);
            while (!key.empty() && key.back() == ' ') key.pop_back();
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            if (key == "Hidden" && value == "true") return false;
        }
    }
    return true;
}

std::optional<Error> LoginItem::registerItem() const {
    const std::string failed =
        greek_ ? "Το στοιχείο εκκίνησης δεν γράφτηκε" : "The login item could not be written";
    const std::string& executable = program_.path;
    if (executable.empty() || executable.front() != '/')
        return posixError(ENOENT, failed + ": " + executable, greek_);
    const std::string path = entryPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (const int e = makeFolders(folder)) return posixError(e, failed + ": " + folder, greek_);

    // TryExec: a session skips the entry once the program has gone (uninstalled, or
    // its folder moved) instead of failing to start it at every login.
    std::string text = std::string("[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=Roomwell\n"
                                   "TryExec=") +
                       escapeValue(executable) + "\nExec=" + execLine({executable, loginMark}) +
                       "\n";
    // The icon theme holds the program's icon only where it was installed.
    if (program_.installed) text += std::string("Icon=") + appID + "\n";
    text += "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";

    // The entry is replaced as a whole; an entry that is a link is replaced as a link,
    // its target is never written.
    if (const int e = replaceFile(path, text, 0644))
        return posixError(e, failed + ": " + path, greek_);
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
