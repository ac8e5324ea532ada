// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/entry.h"

#include "app/modes.h"
#include "app/output.h"
#include "app/usage.h"
#include "apps/listing.h"
#include "bridge/info.h"
#include "cleanup/listing.h"
#include "core/foundation.h"
#include "large/listing.h"
#include "platform/host.h"
#include "platform/own_module.h"
#include "selfcheck/selftest.h"
#include "watch/watch_mode.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <limits>
#include <span>
#include <sys/stat.h>

namespace app {

std::optional<int64_t> value(std::string_view flag, const Args& args) {
    auto it = std::find(args.begin(), args.end(), flag);
    if (it == args.end() || it + 1 == args.end()) return std::nullopt;
    const std::string& text = *(it + 1);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return std::nullopt;
    // Accumulate as a negative number so that the smallest 64-bit value fits.
    int64_t n = 0;
    constexpr int64_t min = std::numeric_limits<int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int d = c - '0';
        if (n < (min + d) / 10) return std::nullopt;
        n = n * 10 - d;
    }
    if (negative) return n;
    if (n == min) return std::nullopt;
    return -n;
}

namespace {

// Every option of the program; the first four take the element after them as value.
constexpr std::string_view valueOptions[] = {"--grace", "--limit", "--watch", "--section"};
constexpr std::string_view plainOptions[] = {"--plan", "--clean",   "--selftest",  "--large",
                                             "--apps", "--info",    "--junk",      "--json",
                                             "--help", "--version", "--login-item"};

bool among(std::string_view arg, std::span<const std::string_view> options) {
    return std::find(options.begin(), options.end(), arg) != options.end();
}

// --watch on a folder that is not there yet: the watch goes on and finds it once it
// appears, but a mistyped path would otherwise pass its 25 seconds in silence.
void tellMissingFolder(const std::string& path) {
    struct stat st {};
    std::string why;
    const int e = ::stat(path.c_str(), &st) == 0 ? 0 : errno;
    if (e == 0) {
        if (S_ISDIR(st.st_mode)) return;
        why = core::L("is not a folder; watching for a folder there",
                      "δεν είναι φάκελος· αναμονή για φάκελο εκεί");
    } else if (e == ENOENT || e == ENOTDIR) {
        why = core::L("does not exist; watching for it to appear",
                      "δεν υπάρχει· αναμονή ώσπου να εμφανιστεί");
    } else {
        why = core::L("cannot be opened (", "δεν ανοίγει (") + std::strerror(e) +
              core::L("); watching for it", ")· αναμονή για αυτό");
    }
    std::cerr << "roomwell: '" << path << "' " << why << std::endl;
}

// The window and the tray are a part of their own (app/window_module.cpp), loaded only
// here: a command-line run never loads the widget libraries and starts that much sooner.
int runWindow(int argc, char** argv) {
    const platform::OwnFunction window =
        platform::loadOwnFunction(ROOMWELL_WINDOW_MODULE, "roomwell_window_main");
    if (!window.function) {
        std::cerr << core::L("roomwell: the window cannot be started: ",
                             "roomwell: το παράθυρο δεν μπορεί να ξεκινήσει: ")
                  << window.problem << "\n";
        return 1;
    }
    return reinterpret_cast<int (*)(int, char**)>(window.function)(argc, argv);
}

} // namespace

Given given(std::string_view flag, const Args& args) {
    if (std::find(args.begin(), args.end(), flag) == args.end()) return Given::absent;
    return value(flag, args) ? Given::number : Given::notANumber;
}

std::string notANumberLine(std::string_view flag, const Args& args, std::string_view consequence) {
    auto it = std::find(args.begin(), args.end(), flag);
    std::string line = "roomwell: '" + std::string(flag);
    if (it != args.end() && it + 1 != args.end())
        line += " " + *(it + 1) + "' " + core::L("is not a number; ", "δεν είναι αριθμός· ");
    else
        line += "' " + core::L("is not followed by a number; ", "δεν ακολουθείται από αριθμό· ");
    return line + std::string(consequence) + "\n";
}

std::vector<std::string> unknownOptions(const Args& args) {
    std::vector<std::string> unknown;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (among(a, valueOptions))
            ++i;
        else if (a.size() > 1 && a[0] == '-' && !among(a, plainOptions))
            unknown.push_back(a);
    }
    return unknown;
}

std::string unknownOptionLines(const Args& args) {
    std::string lines;
    for (const std::string& a : unknownOptions(args))
        lines += core::L("roomwell: unknown option '", "roomwell: άγνωστη επιλογή '") + a + "'\n";
    return lines;
}

bool jsonOutput(const Args& args) {
    return std::find(args.begin(), args.end(), "--json") != args.end();
}

Choice choose(const Args& args) {
    auto has = [&](std::string_view opt) {
        return std::find(args.begin(), args.end(), opt) != args.end();
    };
    if (has("--plan") || has("--clean")) return {Mode::eviction, {}};
    // Only the first --watch decides, and only when something follows it.
    if (auto w = std::find(args.begin(), args.end(), "--watch");
        w != args.end() && w + 1 != args.end())
        return {Mode::watch, *(w + 1)};
    if (has("--selftest")) return {Mode::selftest, {}};
    if (has("--large")) return {Mode::large, {}};
    if (has("--apps")) return {Mode::apps, {}};
    if (has("--info")) return {Mode::info, {}};
    if (has("--junk")) return {Mode::junk, {}};
    if (has("--help")) return {Mode::help, {}};
    if (has("--version")) return {Mode::version, {}};
    return {Mode::application, {}};
}

int main(int argc, char** argv) {
    // First of all, before any file-system access.
    core::disableMaterialization();

    const Args args(argv, argv + argc);
    const Choice choice = choose(args);
    if (choice.mode == Mode::application) return runWindow(argc, argv);

    // A reader that goes away must not end a pass, a self-check's clean-up or a watch
    // half-way: the mode runs to its end and the closed pipe is dealt with after it.
    std::signal(SIGPIPE, SIG_IGN);
    std::cerr << unknownOptionLines(args) << std::flush;
    Output output;
    std::streambuf* const previous = std::cout.rdbuf(&output);
    std::ostream& out = std::cout;
    bool held = true;
    int refused = 0;
    platform::HostSystem sys;
    switch (choice.mode) {
    case Mode::eviction:
        refused = evictionCommand(args, sys, out, std::cerr);
        break;
    case Mode::watch:
        tellMissingFolder(choice.watchPath);
        watch::watchMode(choice.watchPath, sys);
        break;
    case Mode::selftest:
        held = selfcheck::selfTest(sys, out);
        break;
    case Mode::large:
        large::listLarge(sys, out, jsonOutput(args));
        break;
    case Mode::apps:
        apps::listApps(sys, out, jsonOutput(args));
        break;
    case Mode::info:
        bridge::printInfo(sys, out, jsonOutput(args));
        break;
    case Mode::junk:
        cleanup::listJunk(sys, out, jsonOutput(args));
        break;
    case Mode::help:
        out << helpText();
        break;
    case Mode::version:
        out << versionLine();
        break;
    case Mode::application:
        break;
    }
    const int status = finishOutput(output);
    std::cout.rdbuf(previous);
    if (status != 0) return status;
    return refused != 0 ? refused : held ? 0 : 1;
}

} // namespace app
