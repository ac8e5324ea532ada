// SPDX-License-Identifier: GPL-3.0-or-later
#include "watch/watch_mode.h"

#include "platform/path.h"
#include "watch/watcher.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <thread>

namespace watch {

std::string leftLine(const std::vector<std::string>& paths) {
    std::string line = "LEFT [";
    for (size_t i = 0; i < paths.size(); ++i) {
        if (i) line += ", ";
        const std::string_view name = platform::lastComponent(paths[i]);
        line += '"';
        for (char c : name) {
            if (c == '"' || c == '\\') line += '\\';
            line += c;
        }
        line += '"';
    }
    return line + "]";
}

void watchMode(const std::string& path, platform::System& sys) {
    // Line-buffered, so each report is written out as it is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    watchMode(path, sys, std::cout, 25.0, Watcher::settleDelay);
}

void watchMode(const std::string& path, platform::System& sys, std::ostream& out, double seconds,
               double settle) {
    // Reports are printed on the watcher's queue while this thread waits.
    Watcher watcher(
        sys, path,
        [&out](std::vector<std::string> paths) {
            out << leftLine(paths) << '\n';
            out.flush();
        },
        settle);
    watcher.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    // Leaving destroys the watcher: a settle still to come is not printed.
}

} // namespace watch
