// SPDX-License-Identifier: GPL-3.0-or-later
// The host's file services: listing, removal, packages, dates and the
// recently-used list, on real scratch files.
#include "platform/host.h"
#include "platform/package.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

using platform::HostSystem;
using testing_support::present;
using testing_support::Scratch;

namespace {

// Replaces the whole file when it exists, so a later call in the same test swaps one list for
// another.
void write(const std::string& path, const std::string& text) {
    // An ofstream makes no folders: without the parents the open would fail and the text would be
    // lost without a sound.
    testing_support::makeParents(path);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the caller goes on.
    std::ofstream(path) << text;
}

// Points XDG_DATA_HOME somewhere else for one test.
class DataHome {
public:
    explicit DataHome(const std::string& path) : old_(std::getenv("XDG_DATA_HOME")) {
        // The member initializer has read the former value before this line; the last argument
        // lets setenv replace a value already there.
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~DataHome() {
        if (old_)
            setenv("XDG_DATA_HOME", old_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> old_;
};

// The moment the removal has unlinked a file of a given name, once: the test's chance
// to change the folders around it.
std::string unlinkHookName;
// Set together with the name: the wrapper calls it without testing it, and calling an empty
// std::function throws.
std::function<void()> unlinkHook;

} // namespace

// Every unlinkat of this test binary (the host backend's removal included) comes here
// first, then goes on to the C library's.
extern "C" int unlinkat(int dirfd, const char* name, int flags) __THROW {
    using Real = int (*)(int, const char*, int);
    // RTLD_NEXT looks past this definition to the next one in the search order; a plain call to
    // unlinkat would come back here without end. The lookup is done once, at the first call.
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
    const int r = real(dirfd, name, flags);
    // The name is compared with the argument as passed, so a removal that hands over a longer path
    // than the bare name does not fire the hook. A failed unlink leaves it armed.
    if (r == 0 && !unlinkHookName.empty() && unlinkHookName == name) {
        // Disarmed before the hook runs, so an unlinkat made by the hook itself cannot start it
        // again.
        unlinkHookName.clear();
        // The exchange empties the global first, while the temporary it returns keeps the function
        // alive for the length of the call.
        std::exchange(unlinkHook, nullptr)();
    }
    return r;
}

// A link to a folder counts as no folder, which keeps a walk over these entries from leaving the
// tree.
TEST(Contents, EveryChildHiddenOnesTooWithoutFollowingLinks) {
    Scratch s;
    s.file("plain.txt", 10);
    s.file(".hidden", 10);
    s.dir("folder");
    s.dir(".hidden-folder");
    s.link("to-folder", s / "folder");
    HostSystem sys;
    auto entries = sys.contents(s.path());
    std::vector<std::pair<std::string, bool>> got;
    for (const auto& e : entries) got.emplace_back(e.path, e.isDir);
    // A directory gives its entries in no fixed order, so both lists are compared in byte order.
    std::sort(got.begin(), got.end());
    const std::vector<std::pair<std::string, bool>> want = {{s / ".hidden", false},
                                                            {s / ".hidden-folder", true},
                                                            {s / "folder", true},
                                                            {s / "plain.txt", false},
                                                            {s / "to-folder", false}};
    EXPECT_EQ(got, want);
    // A missing path and a plain file both give an empty list, so a caller cannot tell them from
    // an empty folder by this call.
    EXPECT_TRUE(sys.contents(s / "missing").empty());
    EXPECT_TRUE(sys.contents(s / "plain.txt").empty());
}

// Links are tried both as the item to remove and inside a removed folder, with targets in a second
// scratch folder. remove returns an error or nothing, so EXPECT_FALSE means success.
TEST(Remove, NeverFollowsALink) {
    Scratch s;
    Scratch outside;
    const std::string kept = outside.file("keep/me.txt", 100);
    const std::string keptFile = outside.file("file.txt", 100);
    s.link("link-to-folder", outside / "keep");
    s.link("folder/inner-link", outside / "keep");
    s.link("folder/file-link", keptFile);
    s.file("folder/sub/deep.txt", 10);
    s.file("folder/.hidden", 10);
    HostSystem sys;
    EXPECT_FALSE(sys.remove(s / "link-to-folder"));
    EXPECT_FALSE(present(s / "link-to-folder"));
    // The trailing slash is deliberate: the folder must go just as it would without it.
    EXPECT_FALSE(sys.remove(s / "folder/"));
    EXPECT_FALSE(present(s / "folder"));
    EXPECT_TRUE(present(kept));
    EXPECT_TRUE(present(keptFile));
    EXPECT_TRUE(present(s.path()));
}

// While the folder's contents go, the folder is put aside and another empty folder
// takes its name: the removal fails, and the newcomer stays.
TEST(Remove, AFolderSwappedForAnotherEmptyOneStays) {
    Scratch s;
    const std::string folder = s / "folder";
    s.file("folder/inside.txt", 10);
    unlinkHookName = "inside.txt";
    // Runs inside sys.remove below, after the folder's only file has gone and before the folder
    // itself does. The newcomer is left empty because a plain rmdir by name would succeed on it;
    // only a check of identity can spare it.
    unlinkHook = [&] {
        EXPECT_EQ(rename(folder.c_str(), (s / "aside").c_str()), 0);
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::ofstream(s / "witness") << "made";
    };
    HostSystem sys;
    const auto error = sys.remove(folder);
    // Without the witness the swap never took place, and the checks below would say nothing about
    // it.
    ASSERT_TRUE(present(s / "witness")) << "the removal never unlinked inside.txt";
    EXPECT_TRUE(error);
    struct stat st {};
    ASSERT_EQ(lstat(folder.c_str(), &st), 0) << "the other folder was removed";
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(present(s / "aside"));
}

TEST(Remove, FailuresAreErrors) {
    Scratch s;
    HostSystem sys;
    s.file("x", 1);
    // The last three name a folder through a dot entry or are the root itself; each must be
    // refused before anything inside is touched, which the surviving x shows for the scratch
    // folder.
    for (const std::string& bad : {s / "missing", s / ".", s / "..", std::string("/")}) {
        auto e = sys.remove(bad);
        // Stops the test here, as the next line dereferences the optional.
        ASSERT_TRUE(e) << bad;
        EXPECT_FALSE(e->description.empty());
    }
    EXPECT_TRUE(present(s / "x"));
}

TEST(ResolvedPath, LinksResolvedAsFarAsThePathExists) {
    Scratch s;
    s.dir("real/sub");
    s.link("via", s / "real");
    s.link("dangling", s / "nowhere");
    HostSystem sys;
    const std::string real = sys.resolvedPath(s.path()); // the scratch folder may sit behind a link
    EXPECT_EQ(sys.resolvedPath(s / "via/sub"), real + "/real/sub");
    // The link is resolved first, then the part that does not exist is appended as written.
    EXPECT_EQ(sys.resolvedPath(s / "via/missing/file"), real + "/real/missing/file");
    // The expected value is built on s, not on real: below a dangling link the path comes back as
    // given.
    EXPECT_EQ(sys.resolvedPath(s / "dangling/file"), s / "dangling/file");
}

TEST(IsPackage, ByExtensionOrInfoPlist) {
    Scratch s;
    s.dir("Tool.app");
    s.dir("Loud.APP");
    s.dir("Show.imovielibrary");
    s.file("Thing.weird/Contents/Info.plist", 10);
    s.dir("Project.final");
    s.dir(".app");
    s.file("flat.app", 10);
    s.link("link.app", s / "Tool.app");
    HostSystem sys;
    // Three answers: true, false, and no value when nothing is there. A bare ".app" has no name
    // before its extension and is no package; nor is a file or a link, whatever its extension.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"Tool.app", true},    {"Loud.APP", true},       {"Show.imovielibrary", true},
        {"Thing.weird", true}, {"Project.final", false}, {".app", false},
        {"flat.app", false},   {"link.app", false},      {"missing.app", std::nullopt}};
    for (const auto& [name, want] : cases) EXPECT_EQ(sys.isPackage(s / name), want) << name;
    EXPECT_TRUE(platform::isPackageFolder(s / "Thing.weird"));
}

TEST(Dates, ModificationAndStatusChange) {
    Scratch s;
    const std::string f = s.file("f", 10);
    // Must come before the lstat, since setting the times moves the status change time, which a
    // program cannot choose.
    testing_support::setTimes(f, 1000, 2000);
    struct stat st {};
    lstat(f.c_str(), &st);
    HostSystem sys;
    auto d = sys.dates(f);
    EXPECT_EQ(d.modified, std::optional<std::time_t>(2000));
    EXPECT_EQ(d.added, std::optional<std::time_t>(st.st_ctime));
    auto none = sys.dates(s / "missing");
    EXPECT_FALSE(none.modified);
    EXPECT_FALSE(none.added);
}

// A name that is not UTF-8 meets its own entry, not the one of the look-alike a
// lossy decoding would give (U+FFFD for the bad byte); paths compare tidied.
TEST(LastUsedDate, NamesThatAreNotUtf8MeetTheirOwnEntry) {
    Scratch s;
    DataHome data(s / "data");
    HostSystem sys;
    // The first two names differ only in the bytes E9 and EF BF BD, and have different years, so a
    // mix-up shows in the date. None of these files exists: the answer comes from the list alone.
    write(s / "data/recently-used.xbel",
          "<xbel>"
          "<bookmark href=\"file://" +
              s.path() +
              "/v%E9deo.mkv\" visited=\"2021-01-01T00:00:00Z\"/>"
              "<bookmark href=\"file://localhost" +
              s.path() +
              "/v%EF%BF%BDdeo.mkv\" visited=\"2022-01-01T00:00:00Z\"/>"
              "<bookmark href=\"file://" +
              s.path() + "/dir/./caf%C3%A9\" visited=\"2023-01-01T00:00:00Z\"/></xbel>");
    // The literals are split because a hex escape takes every hex digit after it: "\xe9de" would
    // be read as one escape. The values are the starts of 2021, 2023's predecessor 2022, and 2023
    // in UTC; "dir//" with a final slash meets the entry written "dir/./".
    const std::pair<std::string, std::optional<std::time_t>> cases[] = {
        {s / "v\xe9"
             "deo.mkv",
         1609459200},
        {s / "v\xef\xbf\xbd"
             "deo.mkv",
         1640995200},
        {s / "dir//caf\xc3\xa9/", 1672531200},
        {s / "v\xe8"
             "deo.mkv",
         std::nullopt},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(sys.lastUsedDate(path), want) << path;
}

TEST(LastUsedDate, LatestVisitOrChangeOfTheFilesEntry) {
    Scratch s;
    DataHome data(s / "data");
    const std::string file = s / "My Files/σημείωση.txt";
    const std::string other = s / "other.txt";
    HostSystem sys;
    EXPECT_FALSE(sys.lastUsedDate(file)); // no list at all
    // Spaces and Greek letters percent-encoded, as the desktop writes them.
    const std::string href =
        "file://" + s.path() + "/My%20Files/%CF%83%CE%B7%CE%BC%CE%B5%CE%AF%CF%89%CF%83%CE%B7.txt";
    // The file's first entry gives 2022, the later of its modified and visited dates; the second
    // gives 2023 and wins. Counting "added" would give 2029, and taking the other file's entry
    // 2030.
    write(s / "data/recently-used.xbel",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<xbel version=\"1.0\" "
          "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
          "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
          "  <bookmark href=\"file://" +
              other +
              "\" added=\"2030-01-01T00:00:00Z\" modified=\"2030-01-01T00:00:00Z\" "
              "visited=\"2030-01-01T00:00:00Z\"/>\n"
              "  <bookmark href=\"" +
              href +
              "\" added=\"2029-01-01T00:00:00Z\" modified=\"2021-03-04T05:06:07.123456Z\" "
              "visited=\"2022-03-04T05:06:07Z\">\n"
              "    <info><metadata owner=\"http://freedesktop.org\"><mime:mime-type "
              "type=\"text/plain\"/></metadata></info>\n"
              "  </bookmark>\n"
              "  <bookmark href=\"" +
              href +
              "\" modified=\"2023-01-01T00:00:00Z\"/>\n"
              "</xbel>\n");
    // "added" does not count; the later of the two entries does.
    EXPECT_EQ(sys.lastUsedDate(file), std::optional<std::time_t>(1672531200)); // 2023-01-01
    // The folder holding a listed file has no entry of its own and inherits no date.
    EXPECT_FALSE(sys.lastUsedDate(s / "My Files"));
    // The same HostSystem must notice the rewritten list. This one breaks off in the middle of a
    // tag, yet the entry before the break still counts: 1646370367 is its visited time.
    write(s / "data/recently-used.xbel",
          "<xbel><bookmark href=\"" + href + "\" visited=\"2022-03-04T05:06:07Z\"/><broken");
    EXPECT_EQ(sys.lastUsedDate(file), std::optional<std::time_t>(1646370367));
    // With nothing readable the answer is no date, not the one found a moment ago.
    write(s / "data/recently-used.xbel", "not xml at all");
    EXPECT_FALSE(sys.lastUsedDate(file));
}
