// SPDX-License-Identifier: GPL-3.0-or-later
// Where this host keeps a home's caches and personal folders: the XDG folders, the
// catalogue's moved caches, and the user folders of user-dirs.dirs.
#include "platform/home_folders.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::Scratch;

namespace {

// Sets (or with nullptr unsets) a variable for one scope, then puts it back.
class EnvSetting {
public:
    EnvSetting(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because the pointer from getenv may no longer
        // hold once setenv or unsetenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    // Puts back exactly what was there: a variable that was unset is unset again, not left empty.
    // Locals are destroyed in reverse order, so two settings of one variable in the same scope
    // unwind correctly.
    ~EnvSetting() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after a later setting had changed
    // it.
    EnvSetting(const EnvSetting&) = delete;
    EnvSetting& operator=(const EnvSetting&) = delete;

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used in
    // these tests do.
    const char* name_;
    // Empty means the variable did not exist, which differs from one that held an empty text.
    std::optional<std::string> old_;
};

using Folders = std::vector<std::string>;
// The expected folders for home "/h" when nothing is configured. The order matters: results follow
// this sequence whatever the order of lines in the file, and the comparisons are exact.
const Folders defaults = {"/h/Downloads", "/h/Videos", "/h/Desktop", "/h/Documents", "/h/Music"};

} // namespace

TEST(HomeFolders, XdgFoldersCountOnlyWhenAbsolute) {
    struct Case {
        const char* value; // nullptr: unset
        const char* cache;
        const char* config;
    };
    // Values reach the code without a shell, so "~/.cache" is just another relative path and gives
    // the default. Trailing slashes are cut, except that "/" stays as the root.
    const Case cases[] = {
        {nullptr, "/h/.cache", "/h/.config"},
        {"", "/h/.cache", "/h/.config"},
        {"relative/folder", "/h/.cache", "/h/.config"},
        {"~/.cache", "/h/.cache", "/h/.config"},
        {"/var/cache/ann", "/var/cache/ann", "/var/cache/ann"},
        {"/var/cache/ann//", "/var/cache/ann", "/var/cache/ann"},
        {"/", "/", "/"},
    };
    for (const Case& c : cases) {
        // Both variables get the same value, so one row checks both folders. The pair lives for
        // one pass of the loop and is undone before the next row.
        const EnvSetting cache("XDG_CACHE_HOME", c.value), config("XDG_CONFIG_HOME", c.value);
        const char* shown = c.value ? c.value : "(unset)";
        EXPECT_EQ(platform::cacheFolder("/h"), c.cache) << shown;
        EXPECT_EQ(platform::configFolder("/h"), c.config) << shown;
    }
    const EnvSetting cache("XDG_CACHE_HOME", nullptr);
    // A home of "/" must not produce "//.cache".
    EXPECT_EQ(platform::cacheFolder("/"), "/.cache");
}

TEST(HomeFolders, CatalogueLocations) {
    const EnvSetting cache("XDG_CACHE_HOME", "/c");
    struct Case {
        const char* home;
        const char* rel;
        const char* host;
    };
    // Only the exact relative path is moved. "Library/Caches/pip" goes to "/c/pip", but with a
    // trailing slash, or with "/http" added, it stays under the home. The new name need not be the
    // old last part: Google/Chrome becomes google-chrome.
    const Case cases[] = {
        {"/h", "Library/Caches/Google/Chrome", "/c/google-chrome"},
        {"/h", "Library/Caches/pip", "/c/pip"},
        {"/h", "Library/Caches/org.swift.swiftpm", "/c/org.swift.swiftpm"},
        // Everything else keeps its Mac place, whole texts compared only.
        {"/h", ".npm/_cacache", "/h/.npm/_cacache"},
        {"/h", "Library/Logs/Adobe", "/h/Library/Logs/Adobe"},
        {"/h", "Library/Developer/Xcode/DerivedData", "/h/Library/Developer/Xcode/DerivedData"},
        {"/h", "Library/Caches/pip/", "/h/Library/Caches/pip/"},
        {"/h", "Library/Caches/pip/http", "/h/Library/Caches/pip/http"},
        {"/h", "Library/Caches/Google", "/h/Library/Caches/Google"},
        {"/", ".npm/_cacache", "/.npm/_cacache"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::homeLocation(c.home, c.rel), c.host) << c.rel;
    // Overrides the "/c" set above until the test ends, then hands it back before the first
    // setting restores the original. A cache folder of "/" must join without a doubled slash.
    const EnvSetting root("XDG_CACHE_HOME", "/");
    EXPECT_EQ(platform::homeLocation("/h", "Library/Caches/pip"), "/pip");
}

TEST(HomeFolders, UserDirsLines) {
    struct Case {
        const char* what;
        std::string text;
        Folders want;
    };
    // Two outcomes are easy to confuse. A line that is no valid setting leaves that folder at its
    // default, while a valid setting that names the home drops the folder altogether: four such
    // lines leave just "/h/Videos". Overlaps are settled after parsing: with Downloads at
    // /h/Documents/Downloads, Music at /m and Videos at /m/v, what remains is Desktop, Documents
    // and /m. "Inside" needs a slash boundary, so /h/Documents2 is kept beside /h/Documents.
    // Templates, public share and pictures are never part of the result.
    const Case cases[] = {
        {"no file", "", defaults},
        {"as xdg-user-dirs-update writes it",
         "# This file is written by xdg-user-dirs-update\n"
         "XDG_DESKTOP_DIR=\"$HOME/Επιφάνεια εργασίας\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Πρότυπα\"\n"
         "XDG_PUBLICSHARE_DIR=\"$HOME/Δημόσιο\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Έγγραφα\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Μουσική\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Εικόνες\"\n"
         "XDG_VIDEOS_DIR=\"$HOME/Βίντεο\"\n",
         {"/h/Λήψεις", "/h/Βίντεο", "/h/Επιφάνεια εργασίας", "/h/Έγγραφα", "/h/Μουσική"}},
        {"absolute, outside the home",
         "XDG_VIDEOS_DIR=\"/media/films\"\n",
         {"/h/Downloads", "/media/films", "/h/Desktop", "/h/Documents", "/h/Music"}},
        {"the home itself, written four ways",
         "XDG_DESKTOP_DIR=\"$HOME/\"\nXDG_DOWNLOAD_DIR=\"$HOME\"\nXDG_MUSIC_DIR=\"/h\"\n"
         "XDG_DOCUMENTS_DIR=\"/h//\"\n",
         {"/h/Videos"}},
        {"a relative folder is no setting", "XDG_DOWNLOAD_DIR=\"Downloads2\"\n", defaults},
        {"nor an empty one", "XDG_DOWNLOAD_DIR=\"\"\n", defaults},
        {"nor a variable other than HOME", "XDG_DOWNLOAD_DIR=\"$HOMEDIR/x\"\n", defaults},
        {"nor an unclosed quote", "XDG_DOWNLOAD_DIR=\"$HOME/x\n", defaults},
        {"nor a comment", "# XDG_DOWNLOAD_DIR=\"$HOME/x\"\n#XDG_MUSIC_DIR=\"/m\"\n", defaults},
        {"nor a line without the _DIR name", "XDG_DOWNLOAD=\"/d\"\nDOWNLOAD_DIR=\"/d\"\n",
         defaults},
        {"the last setting wins",
         "XDG_MUSIC_DIR=\"/m1\"\nXDG_MUSIC_DIR=\"/m2\"\n",
         {"/h/Downloads", "/h/Videos", "/h/Desktop", "/h/Documents", "/m2"}},
        {"blanks around the name and the sign, CRLF, no final line feed",
         "  XDG_MUSIC_DIR = \"$HOME/Tunes\"\r\n\tXDG_DESKTOP_DIR=\"/d\"",
         {"/h/Downloads", "/h/Videos", "/d", "/h/Documents", "/h/Tunes"}},
        {"unquoted, to the end of the line",
         "XDG_MUSIC_DIR=$HOME/My Music  \r\n",
         {"/h/Downloads", "/h/Videos", "/h/Desktop", "/h/Documents", "/h/My Music"}},
        {"backslash escapes",
         "XDG_MUSIC_DIR=\"$HOME/a\\\"b\\\\c\\$d\"\n",
         {"/h/Downloads", "/h/Videos", "/h/Desktop", "/h/Documents", "/h/a\"b\\c$d"}},
        {"bytes that are not UTF-8 stay as they are",
         "XDG_MUSIC_DIR=\"$HOME/Mus\xe9\"\n",
         {"/h/Downloads", "/h/Videos", "/h/Desktop", "/h/Documents", "/h/Mus\xe9"}},
        {"trailing slashes go", "XDG_MUSIC_DIR=\"$HOME/Music//\"\n", defaults},
        {"one folder under two names is searched once, under the first",
         "XDG_DESKTOP_DIR=\"$HOME/Files\"\nXDG_DOWNLOAD_DIR=\"$HOME/Files/\"\n",
         {"/h/Files", "/h/Videos", "/h/Documents", "/h/Music"}},
        {"a folder inside another is left to the outer one",
         "XDG_DOWNLOAD_DIR=\"$HOME/Documents/Downloads\"\nXDG_MUSIC_DIR=\"/m\"\n"
         "XDG_VIDEOS_DIR=\"/m/v\"\n",
         {"/h/Desktop", "/h/Documents", "/m"}},
        {"a name that merely begins like another is no folder inside it",
         "XDG_DOWNLOAD_DIR=\"$HOME/Documents2\"\n",
         {"/h/Documents2", "/h/Videos", "/h/Desktop", "/h/Documents", "/h/Music"}},
    };
    // The text is passed in directly, so these rows need no file, and "/h" need not exist for its
    // folders to be listed.
    for (const Case& c : cases)
        EXPECT_EQ(platform::personalFolders("/h", c.text), c.want) << c.what;
    // Music comes last in the order, so back() picks it; $HOME as "/" must give "/M", not "//M".
    EXPECT_EQ(platform::personalFolders("/", "XDG_MUSIC_DIR=\"$HOME/M\"\n").back(), "/M");
}

TEST(HomeFolders, LinksToTheHomeOrToAnotherFolderAreLeftOut) {
    Scratch home;
    // The link's own path looks like an ordinary folder inside the home, so only resolving it
    // shows that it is the home itself.
    home.link("up", home.path());
    const Folders found = platform::personalFolders(home.path(), "XDG_DOWNLOAD_DIR=\"$HOME/up\"\n");
    // Downloads is dropped rather than reset to its default. The other four are listed although
    // none of them has been created yet.
    EXPECT_EQ(found,
              (Folders{home / "Videos", home / "Desktop", home / "Documents", home / "Music"}));
    // A link to another of the folders names it a second time.
    home.dir("Videos");
    // Desktop is pointed at this link, which resolves to Videos. Videos comes earlier in the
    // order, so it stays under its real path and Desktop disappears.
    home.link("Films", home / "Videos");
    EXPECT_EQ(platform::personalFolders(home.path(), "XDG_DESKTOP_DIR=\"$HOME/Films\"\n"),
              (Folders{home / "Downloads", home / "Videos", home / "Documents", home / "Music"}));
}

// The file is read only when it is a small regular file; anything else there gives
// the defaults at once, never a hang.
TEST(HomeFolders, UserDirsFileThatIsNoSmallRegularFileGivesTheDefaults) {
    // The settings folder is kept apart from the home, so the files made below cannot be taken for
    // personal folders.
    Scratch home, config;
    // The one-argument personalFolders finds user-dirs.dirs through this variable, so the setting
    // has to last for the whole loop.
    const EnvSetting env("XDG_CONFIG_HOME", config.path().c_str());
    const std::string file = config / "user-dirs.dirs";
    const std::string line = "XDG_DOWNLOAD_DIR=\"$HOME/Λήψεις\"\n";
    // Only the first entry differs from the defaults below, so a result shows at once whether the
    // line was read.
    const Folders set = {home / "Λήψεις", home / "Videos", home / "Desktop", home / "Documents",
                         home / "Music"};
    const Folders unset = {home / "Downloads", home / "Videos", home / "Desktop",
                           home / "Documents", home / "Music"};
    // Shared between the pipe row, which opens it, and the loop, which closes it after the check;
    // -1 means that no pipe is open.
    int writer = -1; // holds a pipe open
    struct Case {
        const char* what;
        std::function<void()> make;
        Folders want;
    };
    // Each row creates the settings file in its own way, and its function runs only when the loop
    // reaches it. The limit is 64 KiB inclusive: the last row pads the line to exactly 65,536
    // bytes and is read, while the row before it adds 65,536 bytes and a line feed to the line and
    // is refused. In both the setting stands at the very start, so a refusal means that the file
    // is rejected whole, not read up to the limit.
    const Case cases[] = {
        {"missing", [] {}, unset},
        {"a regular file", [&] { std::ofstream(file) << line; }, set},
        {"a link to one",
         [&] {
             // The target has another name, so the loop's clean-up removes the link and leaves
             // this file alone.
             std::ofstream(config / "real") << line;
             config.link("user-dirs.dirs", config / "real");
         },
         set},
        {"a pipe nobody writes to", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }, unset},
        {"a pipe with a setting waiting in it",
         [&] {
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
             // Opening for both reading and writing does not wait for a partner on Linux, where a
             // write-only open would block until a reader came. Holding it open also keeps the
             // waiting bytes in the pipe.
             writer = open(file.c_str(), O_RDWR | O_CLOEXEC);
             // The line is far smaller than a pipe's buffer, so it goes in whole without blocking.
             // A valid setting is then ready to be read, and the defaults prove that the pipe was
             // turned down for its type and not for being empty.
             ASSERT_EQ(write(writer, line.data(), line.size()), ssize_t(line.size()));
         },
         unset},
        {"a folder", [&] { config.dir("user-dirs.dirs"); }, unset},
        {"a device", [&] { config.link("user-dirs.dirs", "/dev/zero"); }, unset},
        {"over its size limit",
         [&] { std::ofstream(file) << line << std::string(64 * 1024, '#') << "\n"; }, unset},
        {"just within it",
         [&] { std::ofstream(file) << line << std::string(64 * 1024 - line.size(), '#'); }, set},
    };
    for (const Case& c : cases) {
        // Copes with whatever the previous row left: nothing, a file, a pipe or a folder. A link
        // is removed itself and not followed, so /dev/zero and the linked file are untouched.
        std::filesystem::remove_all(file);
        c.make();
        EXPECT_EQ(platform::personalFolders(home.path()), c.want) << c.what;
        // Must come after the check, since closing the last descriptor would discard the waiting
        // bytes.
        if (writer >= 0) close(writer);
        // Without this reset, later rows would close the same number again, which by then might
        // belong to another open file.
        writer = -1;
    }
}
