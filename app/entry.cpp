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
#include "selfcheck/selftest.h"
#include "watch/watch_mode.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <limits>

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
    if (choice.mode == Mode::application) return runApplication(argc, argv);

    // A reader that goes away must not end a pass, a self-check's clean-up or a watch
    // half-way: the mode runs to its end and the closed pipe is dealt with after it.
    std::signal(SIGPIPE, SIG_IGN);
    Output output;
    std::streambuf* const previous = std::cout.rdbuf(&output);
    std::ostream& out = std::cout;
    bool held = true;
    platform::HostSystem sys;
    switch (choice.mode) {
    case Mode::eviction:
        evictionCommand(args, sys, out);
        break;
    case Mode::watch:
        watch::watchMode(choice.watchPath, sys);
        break;
    case Mode::selftest:
        held = selfcheck::selfTest(sys, out);
        break;
    case Mode::large:
        large::listLarge(sys, out);
        break;
    case Mode::apps:
        apps::listApps(sys, out);
        break;
    case Mode::info:
        bridge::printInfo(sys, out);
        break;
    case Mode::junk:
        cleanup::listJunk(sys, out);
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
    return status != 0 ? status : held ? 0 : 1;
}

} // namespace app
