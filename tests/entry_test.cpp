// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/entry.h"

#include <gtest/gtest.h>

using app::Args;
using app::Mode;

// Runs app::value and app::choose over tables of argument lists and compares each result with the
// one written in the same row. The value lookup takes the element right after the first occurrence
// of a flag and yields a number only if that whole element is one. The mode choice ranks the
// flags, whatever their position. A mismatch is reported with its argument list and does not end
// the loop.
TEST(Value, ReadsOnlyAPlainDecimalAfterTheFirstFlag) {
    struct Case {
        Args args;
        std::optional<int64_t> want;
    };
    // The rows step just over both ends of int64_t: 9223372036854775807 is read, while
    // 9223372036854775808 gives nothing rather than a clamped or wrapped number. One sign is
    // accepted; a sign alone, two signs, surrounding spaces and a non-ASCII digit are not.
    const Case cases[] = {
        {{"rw", "--grace", "60"}, 60},
        {{"rw", "--grace", "+60"}, 60},
        {{"rw", "--grace", "-5"}, -5},
        {{"rw", "--grace", "0"}, 0},
        {{"rw", "--grace", "9223372036854775807"}, INT64_MAX},
        {{"rw", "--grace", "-9223372036854775808"}, INT64_MIN},
        {{"rw", "--grace", "9223372036854775808"}, std::nullopt},
        {{"rw", "--grace", "-9223372036854775809"}, std::nullopt},
        {{"rw", "--grace", "99999999999999999999999"}, std::nullopt},
        {{"rw", "--grace"}, std::nullopt},
        {{"rw"}, std::nullopt},
        {{"rw", "--grace", "1h"}, std::nullopt},
        {{"rw", "--grace", ""}, std::nullopt},
        {{"rw", "--grace", "+"}, std::nullopt},
        {{"rw", "--grace", "-"}, std::nullopt},
        {{"rw", "--grace", "+-1"}, std::nullopt},
        {{"rw", "--grace", " 1"}, std::nullopt},
        {{"rw", "--grace", "1 "}, std::nullopt},
        {{"rw", "--grace", "1.5"}, std::nullopt},
        {{"rw", "--grace", "٣"}, std::nullopt},
        {{"rw", "--GRACE", "5"}, std::nullopt},
        // Only the first occurrence counts, even when a later one would parse.
        {{"rw", "--grace", "x", "--grace", "7"}, std::nullopt},
        {{"rw", "--grace", "3", "--grace", "7"}, 3},
        {{"rw", "--grace", "--limit", "5"}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string shown;
        // Brackets keep an empty or space-padded argument visible, as in [rw][--grace][].
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(app::value("--grace", c.args), c.want) << shown;
    }
    // The list that gives nothing for --grace gives 5 here: an element standing where another
    // flag's value belongs is still found as a flag.
    EXPECT_EQ(app::value("--limit", {"rw", "--grace", "--limit", "5"}), 5);
}

TEST(Choose, TakesTheFirstMatchingModeInItsFixedOrder) {
    struct Case {
        Args args;
        Mode mode;
        std::string watchPath;
    };
    // Several rows put the losing flag first, so --junk --apps must give apps by rank. --watch
    // counts only with an element after it, and takes even --selftest as its path.
    const Case cases[] = {
        {{"rw"}, Mode::application, ""},
        {{"rw", "--section", "apps"}, Mode::application, ""},
        {{"rw", "--plan"}, Mode::eviction, ""},
        {{"rw", "--clean"}, Mode::eviction, ""},
        {{"rw", "--plan", "--clean"}, Mode::eviction, ""},
        {{"rw", "--info", "--plan"}, Mode::eviction, ""},
        {{"rw", "--watch", "/x", "--plan"}, Mode::eviction, ""},
        {{"rw", "--watch", "/x", "--selftest"}, Mode::watch, "/x"},
        {{"rw", "--watch", "/x", "--watch", "/y"}, Mode::watch, "/x"},
        {{"rw", "--watch", "--selftest"}, Mode::watch, "--selftest"},
        {{"rw", "--watch"}, Mode::application, ""},
        {{"rw", "--junk", "--watch"}, Mode::junk, ""},
        {{"rw", "--selftest", "--large"}, Mode::selftest, ""},
        {{"rw", "--large", "--apps"}, Mode::large, ""},
        {{"rw", "--junk", "--apps"}, Mode::apps, ""},
        {{"rw", "--junk", "--info"}, Mode::info, ""},
        {{"rw", "--junk"}, Mode::junk, ""},
        {{"rw", "--Plan", "-junk", "junk"}, Mode::application, ""},
        {{"rw", "--help", "--junk"}, Mode::junk, ""},
        {{"rw", "--version", "--help"}, Mode::help, ""},
        {{"rw", "--section", "apps", "--version"}, Mode::version, ""},
        {{"rw", "--watch", "--version"}, Mode::watch, "--version"},
        {{"rw", "-h", "-V", "--Help", "help"}, Mode::application, ""},
        // The program's own path is an element of the list like any other.
        {{"--large"}, Mode::large, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        const app::Choice got = app::choose(c.args);
        EXPECT_EQ(got.mode, c.mode) << shown;
        // Compared in each mode: a path given beside --plan must not show up in an eviction
        // choice.
        EXPECT_EQ(got.watchPath, c.watchPath) << shown;
    }
}
