#include "platform/host.h"
#include "platform/package.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using platform::AttrProbe;
using platform::HostSystem;
using testing_support::Scratch;

TEST(HostPackages, ExtensionOrInfoPlistMakesAFolderAPackage) {
    Scratch s;
    struct Case {
        std::string path;
        bool package;
    };
    s.dir("Plain/Contents");
    s.file("Bundle/Contents/Info.plist", 10);
    s.file("NoContents/Info.plist", 10);
    s.file("file.app", 10);
    s.link("link.app", s.dir("Real.app"));
    const Case cases[] = {
        {s.dir("Mail.app"), true},
        {s.dir("SHOUT.APP"), true},
        {s.dir("Letter.pages"), true},
        {s.dir("Notes.rtfd"), true},
        {s.dir("Photos Library.photoslibrary"), true},
        {s.dir("Disk.sparsebundle"), true},
        {s.dir("Tool.xcodeproj"), true},
        {s / "Bundle", true},
        {s / "Plain", false},
        {s / "NoContents", false},
        {s.dir("archive.tar.gz"), false},
        {s.dir(".app"), false},
        {s.dir("dot.app."), false},
        {s / "file.app", false}, // a file is never a package
        {s / "link.app", false}, // nor a link to one
        {s / "missing.app", false},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::isPackageFolder(c.path), c.package) << c.path;
}

TEST(HostItems, StatusGivesThePackageValueOnly) {
    Scratch s;
    HostSystem host;
    const auto file = host.itemStatus(s.file("a.txt", 10));
    EXPECT_EQ(file.isPackage, false);
    EXPECT_FALSE(file.uploaded.has_value());
    EXPECT_FALSE(file.conflicts.has_value());
    EXPECT_EQ(host.itemStatus(s.dir("Doc.key")).isPackage, true);
    EXPECT_EQ(host.itemStatus(s.dir("Folder")).isPackage, false);
    const auto missing = host.itemStatus(s / "missing");
    EXPECT_FALSE(missing.isPackage || missing.uploaded || missing.conflicts);
}

TEST(HostItems, AttributeProbeReadsTheUserNamespaceWithoutFollowingLinks) {
    Scratch s;
    HostSystem host;
    const std::string name = "com.apple.fileprovider.pinned#PX";
    const std::string pinned = s.file("pinned.txt", 10);
    ASSERT_EQ(lsetxattr(pinned.c_str(), ("user." + name).c_str(), "", 0, 0), 0);
    const std::string dir = s.dir("PinnedDir");
    ASSERT_EQ(lsetxattr(dir.c_str(), ("user." + name).c_str(), "1", 1, 0), 0);
    EXPECT_EQ(host.probeAttribute(pinned, name), AttrProbe::present);
    EXPECT_EQ(host.probeAttribute(dir, name), AttrProbe::present);
    EXPECT_EQ(host.probeAttribute(s.file("plain.txt", 10), name), AttrProbe::missing);
    EXPECT_EQ(host.probeAttribute(s.link("link", pinned), name), AttrProbe::missing);
    EXPECT_EQ(host.probeAttribute(s / "missing", name), AttrProbe::failed);
    EXPECT_EQ(host.probeAttribute(std::string(5000, 'x'), name), AttrProbe::failed);
}

TEST(HostItems, OpenFilesAreFoundByDeviceAndInode) {
    Scratch s;
    HostSystem host;
    const std::string mine = s.file("mine.txt", 10);
    const std::string theirs = s.file("theirs.txt", 10);
    const std::string idle = s.file("idle.txt", 10);
    const std::string alias = s / "alias.txt";
    ASSERT_EQ(link(theirs.c_str(), alias.c_str()), 0);

    const int fd = open(mine.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_GE(host.openCount(mine), 1);
    close(fd);
    EXPECT_EQ(host.openCount(mine), 0);

    // Another process holds a file open until told to end.
    int ready[2], quit[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(quit), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int held = open(theirs.c_str(), O_RDONLY);
        char c = held >= 0 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1) _exit(1);
        if (read(quit[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_EQ(host.openCount(theirs), 1);
    EXPECT_EQ(host.openCount(alias), 1); // the same file under another name
    EXPECT_EQ(host.openCount(idle), 0);
    EXPECT_EQ(host.openCount(s / "missing"), 0);
    if (write(quit[1], "q", 1) != 1) ADD_FAILURE();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(host.openCount(theirs), 0);
    for (int p : {ready[0], ready[1], quit[0], quit[1]}) close(p);
}

TEST(HostItems, ThePublicEvictionIsRefusedWithAnError) {
    Scratch s;
    HostSystem host;
    const std::string f = s.file("a.bin", 40000);
    const auto error = host.evictUbiquitousItem(f);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->domain.empty());
    EXPECT_NE(error->code, 0);
    EXPECT_FALSE(error->description.empty());
    struct stat st {};
    lstat(f.c_str(), &st);
    EXPECT_GT(st.st_blocks, 0);
}

TEST(HostItems, OneObjectRuntimeWithoutClassesPerProcess) {
    HostSystem a, b;
    EXPECT_EQ(&a.runtime(), &b.runtime());
    EXPECT_FALSE(a.runtime().hasClass("FPItemManager"));
}
