#pragma once
// The program's one entry point: the start-up policy, then exactly one mode.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

using Args = std::vector<std::string>; // the whole argument vector, program path first

// The integer after the first occurrence of flag: an optional sign and ASCII digits
// only, within the signed 64-bit range; nothing otherwise.
std::optional<int64_t> value(std::string_view flag, const Args& args);

enum class Mode { eviction, watch, selftest, large, apps, info, junk, help, version, application };

struct Choice {
    Mode mode = Mode::application;
    std::string watchPath; // for Mode::watch
};

// The mode the arguments select, tested in a fixed order.
Choice choose(const Args& args);

// Entry.main: runs a command-line mode and gives its exit status (0; 1 when the
// self-check finds a rule broken or the output cannot be written), or runs the
// application until it quits.
int main(int argc, char** argv);

} // namespace app
