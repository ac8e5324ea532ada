#include "platform/host_login.h"

#include "platform/env.h"
#include "platform/host.h"
#include "platform/outside_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* domain = "NSPOSIXErrorDomain";

Error posixError(int code, const std::string& what) {
    return Error{domain, code, what + " (" + std::strerror(code) + ")", nullptr};
}

// mkdir -p with the owner's permissions only for folders it makes.
bool makeFolders(const std::string& path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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
        return posixError(ENOENT, failed + ": " + executable);
    const std::string path = entryPath();
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder)) return posixError(errno ? errno : ENOTDIR, failed + ": " + folder);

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

    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return posixError(errno, failed + ": " + folder);
    std::random_device rd;
    const std::string temp = std::string(".") + appID + ".desktop." + std::to_string(rd());
    const std::string name = std::string(appID) + ".desktop";
    // O_EXCL | O_NOFOLLOW: the temporary name is ours alone, never something already there.
    const int fd =
        openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int e = errno;
        close(dir);
        return posixError(e, failed + ": " + path);
    }
    ssize_t written = 0;
    while (written < ssize_t(text.size())) {
        const ssize_t n = write(fd, text.data() + written, text.size() - size_t(written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    int e = written == ssize_t(text.size()) ? 0 : (errno ? errno : EIO);
    if (!e && fsync(fd) != 0) e = errno;
    if (close(fd) != 0 && !e) e = errno;
    // rename replaces the name in this folder: an entry that is a link is replaced as a
    // link, its target is never written.
    if (!e && renameat(dir, temp.c_str(), dir, name.c_str()) != 0) e = errno;
    // Only the temporary name made above, inside the autostart folder, is removed.
    if (e) unlinkat(dir, temp.c_str(), 0);
    close(dir);
    if (e) return posixError(e, failed + ": " + path);
    return std::nullopt;
}

std::optional<Error> LoginItem::unregisterItem() const {
    const std::string path = entryPath();
    // unlink removes the entry's own name in the autostart folder; when the entry is
    // a link, the link goes and whatever it points to stays.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
        return posixError(errno, std::string(greek_ ? "Το στοιχείο εκκίνησης δεν αφαιρέθηκε"
                                                    : "The login item could not be removed") +
                                     ": " + path);
    return std::nullopt;
}

} // namespace platform
