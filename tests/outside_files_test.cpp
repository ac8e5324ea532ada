// SPDX-License-Identifier: GPL-3.0-or-later
// Files other programs put in place, made hostile: a folder, a pipe, a link to a
// device, a sparse file of gigabytes where a property list, the recently-used list
// or a desktop entry belongs. Each reads as unreadable (a bundle left out, a
// preference at its default, no last use), at once: no hang, no abort.
#include "platform/host.h"
#include "platform/host_login.h"
#include "platform/outside_file.h"
#include "tests/apps/bundles.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using platform::HostSystem;
using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

struct Hostile {
    const char* what;
    std::function<void(const std::string& path)> make;
};

// The hostile things, each made at `path` (parents created).
const Hostile hostile[] = {
    {"a folder", [](const std::string& p) { fs::create_directories(p); }},
    {"a named pipe",
     [](const std::string& p) {
         testing_support::makeParents(p);
         ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
     }},
    {"a link to /dev/zero",
     [](const std::string& p) {
         testing_support::makeParents(p);
         fs::create_symlink("/dev/zero", p);
     }},
    {"a sparse file of 5 GB",
     [](const std::string& p) {
         testing_support::makeParents(p);
         std::ofstream(p).close();
         fs::resize_file(p, 5'000'000'000);
     }},
    {"a link to a pipe",
     [](const std::string& p) {
         testing_support::makeParents(p);
         ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
         fs::create_symlink(p + ".fifo", p);
     }},
};

void clear(const std::string& p) {
    std::error_code ec;
    fs::remove_all(p, ec);
    fs::remove(p + ".fifo", ec);
}

std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body +
           "</dict></plist>\n";
}

void write(const std::string& path, const std::string& text) {
    testing_support::makeParents(path);
    std::ofstream(path, std::ios::binary) << text;
}

TEST(OutsideFiles, TheReaderTakesOnlyRegularFilesWithinItsCap) {
    Scratch s;
    for (const Hostile& h : hostile) {
        const std::string p = s / "thing";
        h.make(p);
        EXPECT_FALSE(platform::readOutsideFile(p, platform::plistCap)) << h.what;
        clear(p);
    }
    write(s / "small", "12345");
    EXPECT_EQ(platform::readOutsideFile(s / "small", 5), std::optional<std::string>("12345"));
    EXPECT_FALSE(platform::readOutsideFile(s / "small", 4));
    fs::create_symlink(s / "small", s / "link");
    EXPECT_EQ(platform::readOutsideFile(s / "link", 5), std::optional<std::string>("12345"));
    EXPECT_EQ(platform::readOutsideFile(s / "empty-missing", 5), std::nullopt);
    // A file whose status says 0 bytes while reading gives more (as /proc's do, or
    // one that grows meanwhile) is held to the cap by what was read.
    const auto status = platform::readOutsideFile("/proc/self/status", 1 << 16);
    ASSERT_TRUE(status);
    ASSERT_GT(status->size(), 64u);
    for (size_t cap : {size_t(0), size_t(1), size_t(64), status->size() / 2})
        EXPECT_EQ(platform::readOutsideFile("/proc/self/status", cap), std::nullopt) << cap;
}

// Every reader of outside files, each given every hostile thing in place of its file.
TEST(OutsideFiles, EachReaderTreatsAHostileFileAsUnreadable) {
    const std::string home = testing_support::scratchHome();
    const std::string prefs = home + "/Library/Preferences/";
    HostSystem sys;
    Scratch s;
    const std::string bundle = testing_support::makeBundle(s / "Tool.app", "org.rwtest.Tool");
    const std::string doc = s.file("doc.txt", 10);
    struct Reader {
        const char* what;
        std::string file;
        std::string good; // a readable content that gives an answer
        std::function<bool()> answers;
    };
    const Reader readers[] = {
        {"own settings", platform::defaultsFile(), plist("<key>grace</key><integer>60</integer>"),
         [&] { return sys.defaultsValue("grace").has_value(); }},
        {"Xcode's domain", prefs + "com.apple.dt.Xcode.plist",
         plist("<key>IDECustomDerivedDataLocation</key><string>/x/DerivedData</string>"),
         [&] {
             return sys.appPreference("com.apple.dt.Xcode", "IDECustomDerivedDataLocation")
                 .has_value();
         }},
        {"iCloud's domain", prefs + "com.apple.bird.plist",
         plist("<key>optimize-storage</key><true/>"),
         [&] { return sys.appPreference("com.apple.bird", "optimize-storage").has_value(); }},
        {"a bundle's Info.plist", bundle + "/Contents/Info.plist",
         plist("<key>CFBundleIdentifier</key><string>org.rwtest.Tool</string>"),
         [&] { return sys.bundleIdentifier(bundle).has_value(); }},
        {"the recently-used list", home + "/.local/share/recently-used.xbel",
         "<xbel><bookmark href=\"file://" + doc + "\" visited=\"2022-03-04T05:06:07Z\"/></xbel>",
         [&] { return sys.lastUsedDate(doc).has_value(); }},
        {"the login item's entry", platform::LoginItem::entryPath(),
         "[Desktop Entry]\nType=Application\n",
         [&] { return platform::LoginItem(false).enabled(); }},
    };
    for (const Reader& r : readers) {
        clear(r.file);
        write(r.file, r.good);
        EXPECT_TRUE(r.answers()) << r.what << " is not read at all";
        for (const Hostile& h : hostile) {
            clear(r.file);
            h.make(r.file);
            EXPECT_FALSE(r.answers()) << r.what << " as " << h.what;
            clear(r.file);
        }
    }
}

// Saving over a hostile settings file never hangs: a folder stays as it is (and
// the value is not kept), a pipe is replaced by the settings.
TEST(OutsideFiles, SavingSettingsOverAFolderOrAPipe) {
    HostSystem sys;
    const std::string file = platform::defaultsFile();
    clear(file);
    fs::create_directories(file + "/inside");
    sys.setDefaultsValue("grace", platform::PrefValue::ofInt(60));
    EXPECT_TRUE(fs::is_directory(file + "/inside"));
    EXPECT_FALSE(sys.defaultsValue("grace"));
    clear(file);
    ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    sys.setDefaultsValue("grace", platform::PrefValue::ofInt(60));
    const auto v = sys.defaultsValue("grace");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->i, 60);
    clear(file);
}

// The real program: --apps ends at once and leaves out each app whose Info.plist is
// hostile; --junk and --apps run to their end with hostile preference domains and
// print what they print without them.
TEST(OutsideFiles, TheListingsEndAndLeaveOutWhatCannotBeRead) {
    Scratch home;
    const std::string apps = home.dir("Applications");
    testing_support::makeBundle(apps + "/Good.app", "org.rwtest.Good", 1000);
    int n = 0;
    for (const Hostile& h : hostile) {
        const std::string b = apps + "/Bad" + std::to_string(n++) + ".app";
        testing_support::makeBundle(b, "org.rwtest.Bad");
        fs::remove(b + "/Contents/Info.plist");
        h.make(b + "/Contents/Info.plist");
    }
    auto run = [&](const std::string& option) {
        testing_support::ProgramRun r{
            .args = {option},
            .home = home.path(),
            .env = {"TMPDIR=" + home.path(), "LANGUAGE=en", "LC_ALL=C.UTF-8", "PATH=/usr/bin:/bin"},
            .cleanEnvironment = true,
            .timeout = std::chrono::milliseconds(20000)};
        const testing_support::ProgramResult res = testing_support::runProgram(r);
        EXPECT_FALSE(res.timedOut) << option << " hung";
        EXPECT_EQ(res.status, 0) << option << ": " << res.err;
        return res.out;
    };
    const std::string listed = run("--apps");
    EXPECT_NE(listed.find(" org.rwtest.Good Good leftovers: 0\n"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("org.rwtest.Bad"), std::string::npos) << listed;

    const std::string junk = run("--junk");
    for (const char* domain : {"com.apple.dt.Xcode", "com.apple.bird"}) {
        const std::string p = home / ("Library/Preferences/" + std::string(domain) + ".plist");
        for (const Hostile& h : hostile) {
            h.make(p);
            EXPECT_EQ(run("--junk"), junk) << domain << " as " << h.what;
            EXPECT_EQ(run("--apps"), listed) << domain << " as " << h.what;
            clear(p);
        }
    }
}

} // namespace
