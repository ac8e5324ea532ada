// The --junk and --large listings of the real binary on a scratch home, byte for
// byte, in both languages.
#include "core/foundation.h"
#include "core/node.h"
#include "platform/plist.h"
#include "tests/support/run_program.h"
#include "tests/support/scratch.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using testing_support::Scratch;

namespace {

constexpr int64_t MB = 1000 * 1000;

struct Language {
    const char* language;
    const char* locale;
    bool greek;
};
constexpr Language languages[] = {{"en", "en_US.UTF-8", false}, {"el", "el_GR.UTF-8", true}};

// Runs the binary with nothing of this process's environment but what is given.
std::string run(const std::string& option, const std::string& home, const Language& lang) {
    const testing_support::ProgramResult r =
        testing_support::runProgram({.args = {option},
                                     .home = home,
                                     .env = {"TZ=UTC", std::string("LANGUAGE=") + lang.language,
                                             std::string("LC_ALL=") + lang.locale},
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

} // namespace

TEST(Listing, NothingToListPrintsNothing) {
    Scratch home;
    for (const Language& lang : languages) {
        EXPECT_EQ(run("--junk", home.path(), lang), "") << lang.language;
        EXPECT_EQ(run("--large", home.path(), lang), "") << lang.language;
    }
}

TEST(Listing, Junk) {
    Scratch home;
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
    home.file("Library/Caches/pip/http/a/b/c", 1'500'000);
    home.dir("Library/Caches/Google"); // Chrome's own folder is missing
    const std::pair<const char*, std::string> entries[] = {
        {"Xcode DerivedData", derived},
        {"Adobe logs", home / "Library/Logs/Adobe"},
        {"npm", home / ".npm/_cacache"},
        {"pip", home / "Library/Caches/pip"},
    };
    for (const Language& lang : languages) {
        std::string want;
        for (const auto& [name, url] : entries)
            want += core::gb(localOf(url), lang.greek) + " " + name + " " + url + " \n";
        EXPECT_EQ(run("--junk", home.path(), lang), want) << lang.language;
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
