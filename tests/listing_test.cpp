// SPDX-License-Identifier: GPL-3.0-or-later
// The --junk and --large listings of the real binary on a scratch home, byte for
// byte, in both languages.
#include "core/foundation.h"
#include "core/node.h"
#include "platform/plist.h"
#include "tests/apps/bundles.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Scratch;

namespace {

constexpr int64_t MB = 1000 * 1000;

struct Language {
    const char* language;
    const char* locale;
    bool greek;
};
constexpr Language languages[] = {{"en", "en_US.UTF-8", false}, {"el", "el_GR.UTF-8", true}};

constexpr const char* unshareTool = "/usr/bin/unshare";

// The options of util-linux's unshare that give a program a process world of its
// own (a private PID namespace with its own /proc), so that what runs on this
// machine (a browser, say) is not among its running applications: as root, or
// else in a user namespace. Empty when neither can be made here.
const std::vector<std::string>& ownProcessWorld() {
    static const std::vector<std::string> options = [] {
        const std::vector<std::vector<std::string>> tries = {
            {"--pid", "--mount-proc", "--kill-child"},
            {"--map-root-user", "--pid", "--mount-proc", "--kill-child"}};
        if (access(unshareTool, X_OK) != 0) return std::vector<std::string>{};
        for (std::vector<std::string> t : tries) {
            std::vector<std::string> args = t;
            args.push_back("/bin/true");
            if (testing_support::runProgram({.args = args, .program = unshareTool}).status == 0)
                return t;
        }
        return std::vector<std::string>{};
    }();
    return options;
}

// Runs the binary with nothing of this process's environment but what is given,
// in a process world of its own where one can be made. `env` and `unset` change
// the environment that `home` gives it.
std::string run(const std::string& option, const std::string& home, const Language& lang,
                std::vector<std::string> env = {"TZ=UTC"}, std::vector<std::string> unset = {}) {
    env.push_back(std::string("LANGUAGE=") + lang.language);
    env.push_back(std::string("LC_ALL=") + lang.locale);
    const char* binary = std::getenv("ROOMWELL_BINARY");
    const bool own = binary && !ownProcessWorld().empty();
    std::vector<std::string> args;
    if (own) {
        args = ownProcessWorld();
        args.push_back(binary);
    }
    args.push_back(option);
    const testing_support::ProgramResult r =
        testing_support::runProgram({.args = args,
                                     .program = own ? unshareTool : "",
                                     .home = home,
                                     .env = env,
                                     .unset = unset,
                                     .cleanEnvironment = true});
    std::string out = r.out;
    if (r.status != 0) out += "[exit status " + std::to_string(r.status) + "]";
    return out;
}

// The numeric date as the locale writes it, from the file's own dates.
std::string dateOf(const std::string& path, const Language& lang) {
    struct stat st {};
    lstat(path.c_str(), &st);
    const QDateTime t = QDateTime::fromSecsSinceEpoch(std::max(st.st_mtime, st.st_ctime), Qt::UTC);
    const QString name = QString::fromLatin1(lang.locale).section(QLatin1Char('.'), 0, 0);
    return QLocale(name).toString(t.date(), QLocale::ShortFormat).toStdString();
}

int64_t localOf(const std::string& path) {
    return core::scan(path)->root().local;
}

int64_t blocksOf(const std::string& file) {
    struct stat st {};
    lstat(file.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

} // namespace

TEST(Listing, NothingToListPrintsNothing) {
    Scratch home;
    for (const Language& lang : languages) {
        EXPECT_EQ(run("--junk", home.path(), lang), "") << lang.language;
        EXPECT_EQ(run("--large", home.path(), lang), "") << lang.language;
    }
}

// The catalogue keeps its Mac paths; this host keeps Chrome's, pip's and SwiftPM's
// caches in the XDG cache folder, which counts only when it is an absolute path.
TEST(Listing, Junk) {
    struct Case {
        const char* what;
        const char* cacheHome; // XDG_CACHE_HOME: nullptr unset, "@" for a folder outside
        const char* cacheRel;  // where the caches are then, relative to the home; "" outside
    };
    const Case cases[] = {
        {"unset", nullptr, ".cache"},
        {"absolute, outside the home", "@", ""},
        {"the same with a trailing slash", "@/", ""},
        {"relative", "cache", ".cache"},
        {"empty", "", ".cache"},
    };
    // A browser with Chrome's identifier runs on this machine meanwhile: the listing,
    // in a world of its own, does not see it, and Chrome is not "(running)".
    Scratch elsewhere;
    std::unique_ptr<testing_support::RunningApp> chrome;
    if (!ownProcessWorld().empty())
        chrome = std::make_unique<testing_support::RunningApp>(
            testing_support::makeBundle(elsewhere / "Google Chrome.app", "com.google.Chrome"));
    else
        std::cout << "[ note ] no private process world here: apps running on this machine "
                     "show in the listing\n";
    for (const Case& c : cases) {
        Scratch home, outside;
        const std::string cache = *c.cacheRel ? home / c.cacheRel : outside / "cache";
        std::vector<std::string> env = {"TZ=UTC"}, unset;
        if (!c.cacheHome)
            unset.push_back("XDG_CACHE_HOME");
        else
            env.push_back("XDG_CACHE_HOME=" +
                          (*c.cacheHome == '@' ? cache + (c.cacheHome + 1) : c.cacheHome));
        const std::string derived = home.dir("Build/DerivedData");
        home.file("Build/DerivedData/App-xyz/Build/main.o", 5000);
        home.dir("Library/Preferences");
        platform::Plist prefs(plist_new_dict());
        plist_dict_set_item(prefs.get(), "IDECustomDerivedDataLocation",
                            plist_new_string(derived.c_str()));
        ASSERT_TRUE(platform::writePlistAtomically(
            home / "Library/Preferences/com.apple.dt.Xcode.plist", prefs.get()));
        home.dir("Library/Logs/Adobe");
        home.file(".npm/_cacache/content-v2/sha512/ab", 20000);
        home.file(".npm/_cacache/.hidden", 3000);
        testing_support::writeFile(cache + "/google-chrome/Default/Cache/Cache_Data/data_1", 9000);
        testing_support::writeFile(cache + "/pip/http/a/b/c", 1'500'000);
        testing_support::writeFile(cache + "/org.swift.swiftpm/repositories/x", 4000);
        // Where a Mac keeps them, and the cache folder of the other cases: not looked at.
        home.file("Library/Caches/pip/mac", 2'000'000);
        home.file("Library/Caches/Google/Chrome/mac", 2'000'000);
        if (cache != home / ".cache") home.file(".cache/pip/decoy", 3'000'000);
        if (c.cacheHome && *c.cacheHome && *c.cacheHome != '@')
            home.file(std::string(c.cacheHome) + "/pip/decoy", 3'000'000);
        const std::pair<const char*, std::string> entries[] = {
            {"Xcode DerivedData", derived},
            {"Chrome", cache + "/google-chrome"},
            {"Adobe logs", home / "Library/Logs/Adobe"},
            {"npm", home / ".npm/_cacache"},
            {"pip", cache + "/pip"},
            {"Swift packages", cache + "/org.swift.swiftpm"},
        };
        for (const Language& lang : languages) {
            std::string want;
            for (const auto& [name, url] : entries)
                want += core::gb(localOf(url), lang.greek) + " " + name + " " + url + " \n";
            EXPECT_EQ(run("--junk", home.path(), lang, env, unset), want)
                << c.what << ", " << lang.language;
        }
    }
}

TEST(Listing, Large) {
    Scratch home;
    const std::string big = home.allocated("Downloads/big file.bin", 120 * MB);
    home.allocated("Movies/small.mov", 1 * MB);
    const std::string cloud = home.dir("Library/Mobile Documents/com~apple~CloudDocs/Documents");
    home.allocated("Library/Mobile Documents/com~apple~CloudDocs/Documents/Archive.zip", 150 * MB);
    home.link("Documents", cloud);
    const std::string synced = home / "Documents/Archive.zip";
    for (const Language& lang : languages) {
        const std::string want = core::gb(localOf(home / "Documents"), lang.greek) + " iCloud " +
                                 dateOf(synced, lang) + " " + synced + "\n" +
                                 core::gb(localOf(home / "Downloads"), lang.greek) + " local  " +
                                 dateOf(big, lang) + " " + big + "\n";
        EXPECT_EQ(run("--large", home.path(), lang), want) << lang.language;
    }
}

// The personal folders are where the desktop's user folders name them: localized
// names, one outside the home, a name that is not UTF-8 (printed as its bytes), one
// turned off by naming the home itself, and the defaults where nothing is set.
TEST(Listing, LargeInTheUserFolders) {
    struct Case {
        const char* what;
        const char* configHome; // XDG_CONFIG_HOME: nullptr unset, "@" for a folder outside
        std::string userDirs;   // user-dirs.dirs; "@" stands for the folder outside
        std::vector<std::pair<std::string, int>> files; // "@/..." outside; size in MB
        std::vector<std::string> listed;                // largest first
    };
    const std::string localized = "# written by xdg-user-dirs-update\n"
                                  "XDG_DESKTOP_DIR=\"$HOME/\"\n"
                                  "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n"
                                  "XDG_VIDEOS_DIR=\"$HOME/Βίντεο\"\n"
                                  "XDG_DOCUMENTS_DIR=\"@/Έγγραφα\"\n"
                                  "XDG_MUSIC_DIR=\"$HOME/Mus\xe9"
                                  "e\"\n";
    const Case cases[] = {
        {"no user-dirs.dirs",
         "",
         "",
         {{"Downloads/a.bin", 120},
          {"Videos/film.mkv", 130},
          {"Movies/mac.mov", 140},
          {"Music/song.flac", 110},
          {"Desktop/d.iso", 105},
          {"Documents/doc.pdf", 115},
          {"home.bin", 150}},
         {"Videos/film.mkv", "Downloads/a.bin", "Documents/doc.pdf", "Music/song.flac",
          "Desktop/d.iso"}},
        {"localized, outside the home, not UTF-8, the home itself",
         "",
         localized,
         {{"Λήψεις/λήψη.bin", 120},
          {"Βίντεο/ταινία.mkv", 130},
          {"@/Έγγραφα/έγγραφο.pdf", 140},
          {"Mus\xe9"
           "e/chanson.flac",
           105},
          {"home.bin", 150},
          {"Downloads/old.bin", 160},
          {"Desktop/d.iso", 170},
          {"Videos/old.mkv", 180}},
         {"@/Έγγραφα/έγγραφο.pdf", "Βίντεο/ταινία.mkv", "Λήψεις/λήψη.bin",
          "Mus\xe9"
          "e/chanson.flac"}},
        {"XDG_CONFIG_HOME outside the home",
         "@",
         "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n",
         {{"Incoming/in.bin", 120}, {"Decoy/d.bin", 130}},
         {"Incoming/in.bin"}},
        {"XDG_CONFIG_HOME unset",
         nullptr,
         "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n",
         {{"Λήψεις/λήψη.bin", 120}, {"Downloads/old.bin", 130}},
         {"Λήψεις/λήψη.bin"}},
        {"XDG_CONFIG_HOME relative",
         "config",
         "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n",
         {{"Λήψεις/λήψη.bin", 120}, {"Downloads/old.bin", 130}},
         {"Λήψεις/λήψη.bin"}},
    };
    for (const Case& c : cases) {
        Scratch home, outside;
        auto place = [&](const std::string& rel) {
            return rel.compare(0, 2, "@/") == 0 ? outside / rel.substr(2) : home / rel;
        };
        std::vector<std::string> env = {"TZ=UTC"}, unset;
        std::string config = home / ".config";
        if (!c.configHome) {
            unset.push_back("XDG_CONFIG_HOME");
        } else if (*c.configHome) {
            if (*c.configHome == '@') config = outside / "config";
            env.push_back("XDG_CONFIG_HOME=" + (*c.configHome == '@' ? config : c.configHome));
            // The file the other cases read, here not the one in use.
            if (config != home / ".config") {
                testing_support::makeParents(home / ".config/user-dirs.dirs");
                std::ofstream(home / ".config/user-dirs.dirs")
                    << "XDG_DOWNLOAD_DIR=\"$HOME/Decoy\"\n";
            }
        }
        if (!c.userDirs.empty()) {
            std::string text = c.userDirs;
            for (size_t at; (at = text.find("\"@/")) != std::string::npos;)
                text.replace(at + 1, 1, outside.path());
            testing_support::makeParents(config + "/user-dirs.dirs");
            std::ofstream(config + "/user-dirs.dirs") << text;
        }
        for (const auto& [rel, mb] : c.files) testing_support::allocateFile(place(rel), mb * MB);
        for (const Language& lang : languages) {
            std::string want;
            for (const std::string& rel : c.listed) {
                const std::string f = place(rel);
                want += core::gb(blocksOf(f), lang.greek) + " local  " + dateOf(f, lang) + " " + f +
                        "\n";
            }
            EXPECT_EQ(run("--large", home.path(), lang, env, unset), want)
                << c.what << ", " << lang.language;
        }
    }
}
