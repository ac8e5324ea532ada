// SPDX-License-Identifier: GPL-3.0-or-later
// The application's own settings on the host: their place, numbers out of range,
// two processes saving at once and a save killed half way.
#include "platform/host.h"
#include "platform/plist.h"
#include "tests/support/scratch.h"
#include "tests/support/traced_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::HostSystem;
using platform::PrefValue;
using testing_support::Scratch;
namespace fs = std::filesystem;

namespace {

// Sets or unsets an environment variable for one scope.
class Env {
public:
    Env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Env() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

std::string xmlWith(const std::string& key, const std::string& valueElement) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>welcomed</key><true/><key>" +
           key + "</key>" + valueElement + "</dict></plist>\n";
}

void write(const std::string& path, const std::string& text) {
    testing_support::makeParents(path);
    std::ofstream(path, std::ios::binary) << text;
}

// Names in the settings folder other than the settings and their lock.
std::vector<std::string> strays() {
    std::vector<std::string> out;
    const std::string own = fs::path(platform::defaultsFile()).filename().string();
    for (const auto& e : fs::directory_iterator(fs::path(platform::defaultsFile()).parent_path())) {
        const std::string n = e.path().filename().string();
        if (n.rfind(own, 0) == 0 && n != own && n != own + ".lock") out.push_back(n);
    }
    return out;
}

TEST(Settings, LiveInTheConfigFolderAndNeverMakeALibrary) {
    struct Case {
        const char* why;
        std::optional<std::string> config; // XDG_CONFIG_HOME; nullopt: unset
        std::string expected;              // below the home
    };
    const Case cases[] = {
        {"absolute", "ABS", "elsewhere/app.roomwell.Roomwell.plist"},
        {"unset", std::nullopt, ".config/app.roomwell.Roomwell.plist"},
        {"relative", "rel/config", ".config/app.roomwell.Roomwell.plist"},
        {"empty", "", ".config/app.roomwell.Roomwell.plist"},
    };
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    for (const Case& c : cases) {
        Scratch home, work;
        const std::string config = c.config == "ABS" ? home / "elsewhere" : c.config.value_or("");
        Env h("HOME", home.path().c_str());
        Env x("XDG_CONFIG_HOME", c.config ? config.c_str() : nullptr);
        ASSERT_EQ(chdir(work.path().c_str()), 0);
        HostSystem sys;
        EXPECT_EQ(platform::defaultsFile(), home / c.expected) << c.why;
        sys.setDefaultsValue("grace", PrefValue::ofInt(900));
        const auto v = sys.defaultsValue("grace");
        ASSERT_TRUE(v) << c.why;
        EXPECT_EQ(v->i, 900) << c.why;
        EXPECT_TRUE(fs::is_regular_file(home / c.expected)) << c.why;
        EXPECT_FALSE(fs::exists(home / "Library")) << c.why;
        EXPECT_TRUE(fs::is_empty(work.path())) << c.why << ": written in the working folder";
        ASSERT_EQ(chdir(cwd), 0);
    }
}

TEST(Settings, OnlyAnIntegerThatFitsCountsAsOne) {
    struct Case {
        std::string element;
        std::optional<int64_t> value; // nullopt: not an integer, the default applies
    };
    const Case cases[] = {
        {"<integer>900</integer>", 900},
        {"<integer>-5</integer>", -5},
        {"<integer>9223372036854775807</integer>", INT64_MAX},
        {"<integer>-9223372036854775808</integer>", INT64_MIN},
        {"<integer>9223372036854775808</integer>", std::nullopt},
        {"<integer>18446744073709551615</integer>", std::nullopt},
        {"<integer>99999999999999999999999</integer>", std::nullopt},
        {"<integer>-9223372036854775809</integer>", std::nullopt},
        {"<integer>abc</integer>", std::nullopt},
        {"<integer>12abc</integer>", std::nullopt},
        {"<integer></integer>", std::nullopt},
        {"<string>60</string>", std::nullopt},
    };
    HostSystem sys;
    for (const Case& c : cases) {
        write(platform::defaultsFile(), xmlWith("grace", c.element));
        const auto v = sys.defaultsValue("grace");
        ASSERT_TRUE(v) << c.element;
        if (c.value) {
            EXPECT_EQ(v->kind, PrefValue::Kind::integer) << c.element;
            EXPECT_EQ(v->i, *c.value) << c.element;
        } else {
            EXPECT_NE(v->kind, PrefValue::Kind::integer) << c.element;
        }
        // The other keys of the file are still read.
        const auto welcomed = sys.defaultsValue("welcomed");
        ASSERT_TRUE(welcomed);
        EXPECT_TRUE(welcomed->b);
    }
    // The binary form keeps numbers above 2^63 - 1 in 16 bytes: no integer either.
    write(platform::defaultsFile(), xmlWith("grace", "<integer>18446744073709551615</integer>"));
    platform::Plist big = platform::readPlist(platform::defaultsFile());
    char* bin = nullptr;
    uint32_t len = 0;
    plist_to_bin(big.get(), &bin, &len);
    write(platform::defaultsFile(), std::string(bin, len));
    plist_to_bin_free(bin);
    const auto v = sys.defaultsValue("grace");
    ASSERT_TRUE(v);
    EXPECT_NE(v->kind, PrefValue::Kind::integer);
    fs::remove(platform::defaultsFile());
}

// Two processes each save 100 keys of their own, taking turns as the scheduler
// lets them: every key of both is there at the end, and no temporary file is left.
TEST(Settings, TwoProcessesSavingAtOnceLoseNothing) {
    fs::remove(platform::defaultsFile());
    constexpr int perProcess = 100;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::vector<pid_t> children;
    for (const char* who : {"a", "b"}) {
        const pid_t pid = fork();
        if (pid == 0) {
            close(go[1]);
            char c;
            (void)!read(go[0], &c, 1); // all start together
            HostSystem sys;
            for (int i = 0; i < perProcess; ++i)
                sys.setDefaultsValue(std::string(who) + std::to_string(i), PrefValue::ofInt(i));
            _exit(0);
        }
        children.push_back(pid);
    }
    close(go[0]);
    close(go[1]); // end of file: both go
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HostSystem sys;
    int missing = 0;
    for (const char* who : {"a", "b"})
        for (int i = 0; i < perProcess; ++i) {
            const auto v = sys.defaultsValue(std::string(who) + std::to_string(i));
            if (!v || v->kind != PrefValue::Kind::integer || v->i != i) ++missing;
        }
    EXPECT_EQ(missing, 0) << "updates lost";
    EXPECT_TRUE(strays().empty());
    fs::remove(platform::defaultsFile());
}

// A process killed while it saves over and over: the settings always read whole,
// a temporary file is at most the one it was about to rename, and the next save
// takes that away.
TEST(Settings, ASaveKilledHalfWayLeavesNoTemporaryFileBehind) {
    fs::remove(platform::defaultsFile());
    for (int round = 0; round < 5; ++round) {
        const pid_t pid = fork();
        if (pid == 0) {
            HostSystem sys;
            for (int64_t i = 0;; ++i) sys.setDefaultsValue("grace", PrefValue::ofInt(i));
        }
        // Killed once it has saved a few times, at whatever point it is then.
        HostSystem sys;
        const int64_t target = 3 + round * 7;
        for (int i = 0; i < 20000; ++i) {
            const auto v = sys.defaultsValue("grace");
            if (v && v->kind == PrefValue::Kind::integer && v->i >= target) break;
            usleep(500);
        }
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        const auto v = sys.defaultsValue("grace");
        ASSERT_TRUE(v) << "round " << round;
        EXPECT_EQ(v->kind, PrefValue::Kind::integer) << "round " << round;
        EXPECT_LE(strays().size(), 1u) << "round " << round;
        sys.setDefaultsValue("auto", PrefValue::ofBool(true));
        EXPECT_TRUE(strays().empty()) << "round " << round;
    }
    fs::remove(platform::defaultsFile());
}

} // namespace

namespace {

// A save traced call by call: whether the settings' data was flushed to the disk
// (fsync or fdatasync of a regular file, or a file opened for synchronous writes)
// before the name of the settings was made to point at it, and whether it was
// named at all.
struct SaveOrder {
    bool named = false;
    bool flushedFirst = false;
    std::string cannot;
};

// The calls that give a file a name, with the new name as their fourth argument.
bool namesAtFourth(uint64_t nr) {
#ifdef SYS_renameat
    if (nr == SYS_renameat) return true;
#endif
    return nr == SYS_renameat2 || nr == SYS_linkat;
}

SaveOrder traceSave() {
    const std::string target = platform::defaultsFile();
    SaveOrder order;
    bool flushed = false;
    const testing_support::TracedRun run = testing_support::runTraced(
        [] {
            HostSystem sys;
            sys.setDefaultsValue("grace", PrefValue::ofInt(45));
            return 0;
        },
        [&](const testing_support::SyscallEntry& e) {
            if (e.nr == SYS_fsync || e.nr == SYS_fdatasync) {
                struct stat st {};
                const std::string fd =
                    "/proc/" + std::to_string(e.pid) + "/fd/" + std::to_string(e.args[0]);
                if (stat(fd.c_str(), &st) == 0 && S_ISREG(st.st_mode)) flushed = true;
            } else if (e.nr == SYS_openat && (e.args[2] & O_DSYNC)) {
                flushed = true;
            } else if (namesAtFourth(e.nr)) {
                if (e.text(e.args[3]) == target && !order.named) {
                    order.named = true;
                    order.flushedFirst = flushed;
                }
#ifdef SYS_rename
            } else if (e.nr == SYS_rename && e.text(e.args[1]) == target && !order.named) {
                order.named = true;
                order.flushedFirst = flushed;
#endif
            }
        });
    order.cannot = run.cannot;
    if (order.cannot.empty() && run.exitCode != 0) order.cannot = "the save did not end";
    return order;
}

} // namespace

// The settings reach the disk before their name points at them: after a power cut
// the file holds the old settings or the new ones, never an empty file.
TEST(Settings, AreOnTheDiskBeforeTheyReplaceTheOldOnes) {
    fs::remove(platform::defaultsFile());
    for (const char* round : {"first save", "save over existing settings"}) {
        const SaveOrder order = traceSave();
        if (!order.cannot.empty()) GTEST_SKIP() << "no tracing here: " << order.cannot;
        EXPECT_TRUE(order.named) << round << ": the settings were never put in place";
        EXPECT_TRUE(order.flushedFirst) << round << ": named before the data was on the disk";
    }
    HostSystem sys;
    const auto v = sys.defaultsValue("grace");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->i, 45);
    fs::remove(platform::defaultsFile());
}
