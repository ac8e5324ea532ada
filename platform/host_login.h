// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The login item on the Linux desktop: an XDG autostart entry
// $XDG_CONFIG_HOME/autostart/<AppID>.desktop (default ~/.config) that starts the
// running binary with loginMark, by which the program knows a login start. An
// installed program is started where it is installed, with its icon.

#include "platform/system.h"

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The argument the autostart entry adds; the application mode then opens no window.
inline constexpr const char* loginMark = "--login-item";

class LoginItem {
public:
    // The entry starts the binary this process runs (/proc/self/exe). Error
    // descriptions are Greek when `greek` is set.
    explicit LoginItem(bool greek);
    // The entry starts `executable` (an absolute path).
    LoginItem(std::string executable, bool greek);

    // The program an entry starts for an executable path as /proc/self/exe reads it:
    // the path without the " (deleted)" the kernel adds once the file was replaced
    // (by an upgrade or a rebuild, which put the new program at the same path), and
    // whether it is installed: PREFIX/bin/NAME with
    // PREFIX/share/applications/<AppID>.desktop beside it.
    struct Program {
        std::string path;
        bool installed = false;
    };
    [[nodiscard]] static Program programFor(std::string executable);

    // Where the entry lives, from the environment of this moment.
    [[nodiscard]] static std::string entryPath();

    // Present, readable as a desktop entry (GLib's key-file parser), and neither
    // marked Hidden=true nor turned off by X-GNOME-Autostart-enabled=false.
    [[nodiscard]] bool enabled() const;
    // Writes a fresh entry atomically (temporary file, then rename); a program path
    // that is not UTF-8 is refused (EILSEQ), since no desktop would start it.
    [[nodiscard]] std::optional<Error> registerItem() const;
    // Removes the entry; an entry that is not there is no failure.
    [[nodiscard]] std::optional<Error> unregisterItem() const;

    // The Exec value for one argument vector as the entry's file holds it: quoted as
    // desktop entries want, then escaped by the key-file writer.
    [[nodiscard]] static std::string execLine(const std::vector<std::string>& argv);

private:
    Program program_;
    bool greek_ = false;
};

} // namespace platform
