// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/foundation.h"
#include "core/json.h"
#include "platform/env.h"
#include "platform/host.h"
#include "platform/plist.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace core;

// Checks the core helpers and the host settings they rest on, mostly by running tables of inputs
// past expected results, with a message naming the row that failed. The language, preference and
// disk tests work on real state: environment variables, property lists under the scratch home and
// the volume that holds it. That state outlives a test, so the language test ends by choosing
// English again, and the preference tests write or remove their file before reading it back
// through a HostSystem.
TEST(Language, FirstEnglishOrGreekEntryDecides) {
    struct Case {
        std::vector<std::string> langs;
        bool greek;
    };
    // Entries are tried in order, and one in neither language is passed over: {"de_DE", "el"}
    // skips German and gives Greek, while {"en_US", "el"} stops at English. "C" does not count as
    // English here, so {"C", "el_CY"} is Greek. The code must be exactly "el", alone or before a
    // separator such as "_" or "-", which is why "ell" and "elx" fail.
    const Case cases[] = {
        {{}, false},
        {{"el"}, true},
        {{"el_GR.UTF-8"}, true},
        {{"el-GR"}, true},
        {{"en"}, false},
        {{"de"}, false},
        {{"de_DE", "el"}, true},
        {{"C", "el_CY"}, true},
        {{"en_US", "el"}, false},
        {{"ell"}, false},
        {{"elx"}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(greekFromLanguages(c.langs), c.greek) << ::testing::PrintToString(c.langs);
}

TEST(Language, ReadsLanguageBeforeTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        std::vector<std::string> want;
    };
    // LANGUAGE is a colon-separated list and hides the other variables: the first row yields its
    // three entries and no en_US.UTF-8. LC_ALL comes before LANG. Locale names are returned whole,
    // with region and encoding, so cutting them down is left to greekFromLanguages.
    const Case cases[] = {
        {"de:el:en", "en_US.UTF-8", nullptr, {"de", "el", "en"}},
        {nullptr, nullptr, "el_GR.UTF-8", {"el_GR.UTF-8"}},
        {"", "el_GR.UTF-8", "en_US", {"el_GR.UTF-8"}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        // Clears what the previous row or the caller's shell set. LC_MESSAGES goes too, although
        // no row sets it, because an inherited value could otherwise show up in the result.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(v);
        if (c.language) setenv("LANGUAGE", c.language, 1);
        if (c.lcAll) setenv("LC_ALL", c.lcAll, 1);
        if (c.lang) setenv("LANG", c.lang, 1);
        EXPECT_EQ(platform::preferredLanguages(), c.want);
    }
    // The loop leaves the variables unset, so English is chosen explicitly for whatever runs later
    // in this process.
    setenv("LANGUAGE", "en", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
}

TEST(ByteCount, FileStyleInBothLanguages) {
    struct Case {
        int64_t n;
        const char* en;
        const char* el;
    };
    // Units step by 1000 and the unit is picked before rounding, so 999999 becomes "1,000 KB" and
    // not "1 MB". KB has no decimals, MB one, and GB and above two, with halves rounded away from
    // zero and trailing zeros dropped: 1049999 is 1.0 and prints "1 MB". 1005000000 must give
    // 1.01, although 1.005 held as a double lies slightly below the half. INT64_MIN has no
    // positive counterpart in int64_t, so plain negation would overflow. Greek swaps the two
    // separators and keeps "byte" in the plural.
    const Case cases[] = {
        {0, "Zero KB", "Μηδέν KB"},
        {1, "1 byte", "1 byte"},
        {2, "2 bytes", "2 byte"},
        {-1, "-1 byte", "-1 byte"},
        {999, "999 bytes", "999 byte"},
        {1000, "1 KB", "1 KB"},
        {1499, "1 KB", "1 KB"},
        {1500, "2 KB", "2 KB"},
        {999999, "1,000 KB", "1.000 KB"},
        {1000000, "1 MB", "1 MB"},
        {1250000, "1.3 MB", "1,3 MB"},
        {1049999, "1 MB", "1 MB"},
        {1500000000, "1.5 GB", "1,5 GB"},
        {12345678901, "12.35 GB", "12,35 GB"},
        {1005000000, "1.01 GB", "1,01 GB"},
        {999999999999, "1,000 GB", "1.000 GB"},
        {1000000000000, "1 TB", "1 TB"},
        {-1000, "-1 KB", "-1 KB"},
        {-1250000, "-1.3 MB", "-1,3 MB"},
        {INT64_MAX, "9.22 EB", "9,22 EB"},
        {INT64_MIN, "-9.22 EB", "-9,22 EB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gb(c.n, false), c.en) << c.n;
        EXPECT_EQ(gb(c.n, true), c.el) << c.n;
    }
    // The process runs in English here.
    EXPECT_EQ(gb(1250000), "1.3 MB");
    EXPECT_EQ(L("", "x"), "");
}

TEST(Paths, CloudRootLiesUnderHome) {
    // The preference tests put files under scratchHome() and expect the host to find them, which
    // works only while the process's home is that same folder.
    EXPECT_EQ(home(), testing_support::scratchHome());
    EXPECT_EQ(cloudRoot(), home() + "/Library/Mobile Documents/com~apple~CloudDocs");
}

TEST(Disk, FiguresOfTheHomeVolumeAndZeroWhenUnreadable) {
    const Disk d = disk();
    EXPECT_GT(d.total, 0);
    // A full disk has nothing free, so zero is allowed here but not for the total.
    EXPECT_GE(d.free, 0);
    EXPECT_LE(d.free, d.total);
    // A path that cannot be queried gives zeros, not an exception or leftover values, so a total
    // of zero can be read as unknown.
    const platform::VolumeFigures none = platform::volumeFigures("/no/such/volume/here");
    EXPECT_EQ(none.free, 0);
    EXPECT_EQ(none.total, 0);
}

namespace {
// Replaces the whole preference file with a dictionary holding at most this one key, so nothing
// carries over from an earlier call. A null value still writes the file, which makes "domain
// present, key absent" different from "no domain". The dictionary takes ownership of the node, so
// a caller must not free it or pass it twice.
void writeBird(plist_t value) {
    const std::string dir = testing_support::scratchHome() + "/Library/Preferences";
    testing_support::makeParents(dir + "/com.apple.bird.plist");
    platform::Plist dict(plist_new_dict());
    if (value) plist_dict_set_item(dict.get(), "optimize-storage", value);
    // An ASSERT macro returns from the function it stands in, so this helper has to return void,
    // and a failure here does not stop the calling test.
    ASSERT_TRUE(platform::writePlistAtomically(dir + "/com.apple.bird.plist", dict.get()));
}
} // namespace

TEST(OptimizeStorage, OnlyANumberCounts) {
    platform::HostSystem sys;
    struct Case {
        const char* what;
        plist_t value;
        bool want;
    };
    // A boolean true counts as on just as the number 1 does, while the text "1" does not. Each
    // node is built once with the table and handed over to writeBird in the loop.
    const Case cases[] = {
        {"number 1", plist_new_uint(1), true},
        {"number 0", plist_new_uint(0), false},
        {"boolean true", plist_new_bool(1), true},
        {"text", plist_new_string("1"), false},
        {"absent", nullptr, false},
    };
    for (const Case& c : cases) {
        writeBird(c.value);
        EXPECT_EQ(optimizeOn(sys), c.want) << c.what;
    }
    // A binary property list reads the same.
    platform::Plist dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "optimize-storage", plist_new_uint(1));
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(dict.get(), &bin, &len);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // optimizeOn reads the file. The folder already exists from the writeBird calls above.
    std::ofstream(testing_support::scratchHome() + "/Library/Preferences/com.apple.bird.plist",
                  std::ios::binary)
        .write(bin, len);
    plist_to_bin_free(bin);
    EXPECT_TRUE(optimizeOn(sys));
    // Garbage is no setting at all.
    std::ofstream(testing_support::scratchHome() + "/Library/Preferences/com.apple.bird.plist")
        << "garbage";
    // An unreadable file means off, whereas a missing file means on, as the next test shows.
    EXPECT_FALSE(optimizeOn(sys));
}

// Without iCloud's preference domain there is no such setting here: nothing will
// download again, so Optimize Mac Storage counts as on.
TEST(OptimizeStorage, NoDomainAtAllIsOn) {
    platform::HostSystem sys;
    // Earlier tests may have left the file behind; removing one that is not there is no error.
    std::filesystem::remove(testing_support::scratchHome() +
                            "/Library/Preferences/com.apple.bird.plist");
    EXPECT_FALSE(sys.hasAppDomain("com.apple.bird"));
    EXPECT_TRUE(optimizeOn(sys));
    // The same HostSystem must now notice the new file, so its answer cannot be one remembered
    // from before.
    writeBird(nullptr);
    EXPECT_TRUE(sys.hasAppDomain("com.apple.bird"));
    EXPECT_FALSE(optimizeOn(sys)) << "a domain without the key is off, as before";
}

// A save that cannot be written whole (here: past the process's file-size limit)
// leaves the stored values as they were, never a cut-off file.
TEST(Defaults, ASaveThatFailsLeavesTheStoredValuesIntact) {
    platform::HostSystem sys;
    sys.setDefaultsValue("kept", platform::PrefValue::ofText("old value"));
    sys.setDefaultsValue("count", platform::PrefValue::ofInt(7));
    // A lowered hard limit cannot be raised again by an ordinary process, so the failing save runs
    // in a child and the parent keeps its own limits.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN); // the write fails with EFBIG instead
        const rlimit small{4096, 4096};
        // Exit code 2 tells a failed setup apart from a save that was really tried.
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(2);
        sys.setDefaultsValue("big", platform::PrefValue::ofText(std::string(100000, 'x')));
        // Leaves without running exit handlers or flushing inherited buffers, and keeps the child
        // from going on with the parent's tests.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal fails here; code 0 shows only that the call returned, so the
    // stored values are checked separately.
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    const auto kept = sys.defaultsValue("kept");
    const auto count = sys.defaultsValue("count");
    ASSERT_TRUE(kept && count) << "the stored values were lost";
    EXPECT_EQ(kept->s, "old value");
    EXPECT_EQ(count->i, 7);
    EXPECT_FALSE(sys.defaultsValue("big").has_value());
}

TEST(Defaults, StoredValuesReadBackWithTheirTypes) {
    platform::HostSystem sys;
    // Needs a store in which no earlier test has set "auto".
    EXPECT_FALSE(sys.defaultsValue("auto").has_value());
    sys.setDefaultsValue("auto", platform::PrefValue::ofBool(true));
    sys.setDefaultsValue("grace", platform::PrefValue::ofInt(-60));
    sys.setDefaultsValue("welcomed", platform::PrefValue::ofText("yes"));
    auto a = sys.defaultsValue("auto");
    auto g = sys.defaultsValue("grace");
    auto w = sys.defaultsValue("welcomed");
    ASSERT_TRUE(a && g && w);
    // The kind is checked apart from the value, since a boolean that came back as the integer 1
    // would otherwise be easy to miss.
    EXPECT_EQ(a->kind, platform::PrefValue::Kind::boolean);
    EXPECT_TRUE(a->b);
    EXPECT_EQ(g->kind, platform::PrefValue::Kind::integer);
    EXPECT_EQ(g->i, -60);
    EXPECT_EQ(w->kind, platform::PrefValue::Kind::text);
}

// A text is a JSON string only when it is well-formed UTF-8; anything else keeps its
// bytes in Base64, so no reader turns it into replacement characters.
TEST(JsonText, EscapesUtf8AndKeepsOtherBytesAsBase64) {
    struct Case {
        std::string text, json;
    };
    // Quotes, backslashes and control characters below 0x20 are escaped, while "/" and 0x7f pass
    // through unchanged. One bad byte moves the whole text to Base64, not just that byte: "ab"
    // followed by 0xfe becomes "YWL+". The object form lets a reader tell such bytes from an
    // ordinary string.
    const Case cases[] = {
        {"", "\"\""},
        {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
        {"line\nfeed\ttab\r\x01\x1f\x7f", "\"line\\nfeed\\ttab\\r\\u0001\\u001f\x7f\""},
        {"Καλή μέρα €😀", "\"Καλή μέρα €😀\""},
        {"\xff", "{\"base64\":\"/w==\"}"},
        {"ab\xfe", "{\"base64\":\"YWL+\"}"},
        {"abc\x80", "{\"base64\":\"YWJjgA==\"}"},
        {"\xc0\x80", "{\"base64\":\"wIA=\"}"},             // overlong NUL
        {"\xe0\x80\xaf", "{\"base64\":\"4ICv\"}"},         // overlong "/"
        {"\xed\xa0\x80", "{\"base64\":\"7aCA\"}"},         // a surrogate
        {"\xf4\x90\x80\x80", "{\"base64\":\"9JCAgA==\"}"}, // beyond U+10FFFF
        {"\xe2\x82", "{\"base64\":\"4oI=\"}"},             // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(core::jsonText(c.text), c.json) << c.text;
    EXPECT_EQ(core::jsonDate(0), "\"1970-01-01T00:00:00Z\"");
    // 1797788784 is 20,807 days and 63,984 seconds after the epoch, which is 17:46:24 UTC on 20
    // December 2026; the local time zone must not shift it.
    EXPECT_EQ(core::jsonDate(1797788784), "\"2026-12-20T17:46:24Z\"");
}
