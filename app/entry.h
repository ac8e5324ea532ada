// SPDX-License-Identifier: GPL-3.0-or-later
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

// Whether the first occurrence of flag is there and whether its value reads.
enum class Given { absent, number, notANumber };
[[nodiscard]] Given given(std::string_view flag, const Args& args);

// The line that tells that the value of the first `flag` does not read as a number
// ("roomwell: '--limit 1O' is not a number; " + consequence), with a line feed.
[[nodiscard]] std::string notANumberLine(std::string_view flag, const Args& args,
                                         std::string_view consequence);

// Every argument after the program's path that looks like an option (a "-" and more)
// but is none of this program's, in order; the element after an option that takes a
// value is that value, whatever it looks like.
[[nodiscard]] std::vector<std::string> unknownOptions(const Args& args);

// One "roomwell: unknown option '...'" line for each of unknownOptions.
[[nodiscard]] std::string unknownOptionLines(const Args& args);

// Whether `--json` is present: the listing modes then write one JSON document.
[[nodiscard]] bool jsonOutput(const Args& args);

// Entry.main: runs a command-line mode and gives its exit status (0; 1 when the
// self-check finds a rule broken or the output cannot be written; 2 when --clean was
// given a --grace or --limit that does not read), or runs the application until it
// quits. Mistakes in the arguments are told on standard error.
int main(int argc, char** argv);

} // namespace app
