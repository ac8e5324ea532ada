// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/host.h"
#include "platform/package.h"
#include "tests/support/scratch.h"
#include "tests/support/waiting_child.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// Asked relative to the folder's descriptor, an item's status and attribute are what
// the requests by path give; a folder that is not there, or is a link, is no package.
TEST(HostItems, RequestsRelativeToAFolderAnswerAsByPath) {
    Scratch s;
    HostSystem host;
    const std::string attr = "com.apple.fileprovider.pinned#PX";
    ASSERT_EQ(lsetxattr(s.file("pinned.txt", 10).c_str(), ("user." + attr).c_str(), "", 0, 0), 0);
    ASSERT_EQ(lsetxattr(s.dir("PinnedDir").c_str(), ("user." + attr).c_str(), "", 0, 0), 0);
    s.file("plain.txt", 10);
    s.dir("Doc.key");
    s.file("Tool/Contents/Info.plist", 10);
    s.link("link.app", s.dir("Real.app"));
    struct Case {
        const char* name;
        bool folder; // as the walk saw it
        std::optional<bool> package;
        AttrProbe pinned;
    };
    const Case cases[] = {
        {"pinned.txt", false, false, AttrProbe::present},
        {"PinnedDir", true, false, AttrProbe::present},
        {"plain.txt", false, false, AttrProbe::missing},
        {"Doc.key", true, true, AttrProbe::missing},
        {"Tool", true, true, AttrProbe::missing},
        {"link.app", true, false, AttrProbe::missing}, // now a link: not entered
        {"gone", true, std::nullopt, AttrProbe::failed},
    };
    const int fd = open(s.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const Case& c : cases) {
        const std::string path = s / c.name;
        EXPECT_EQ(host.itemStatusAt(fd, c.name, path, c.folder).isPackage, c.package) << c.name;
        EXPECT_EQ(host.probeAttributeAt(fd, c.name, path, attr), c.pinned) << c.name;
        EXPECT_EQ(host.probeAttributeAt(-1, c.name, path, attr), host.probeAttribute(path, attr))
            << c.name;
        if (c.folder) {
            EXPECT_EQ(host.itemStatusAt(-1, c.name, path, true).isPackage,
                      host.itemStatus(path).isPackage)
                << c.name;
        }
    }
    close(fd);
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

namespace {

// How another process holds a file.
enum class Hold { none, read, write, mapped, lease };

const char* name(Hold h) {
    switch (h) {
    case Hold::none:
        return "not held";
    case Hold::read:
        return "open for reading";
    case Hold::write:
        return "open for writing";
    case Hold::mapped:
        return "mapped, its descriptor closed";
    case Hold::lease:
        return "open under a write lease";
    }
    return "";
}

constexpr uid_t sameUser = uid_t(-1);
constexpr uid_t nobody = 65534;

// Takes another user's identity, as a process started by that user has: still
// dumpable, so the user's other processes may look into its /proc entries.
bool become(uid_t uid) {
    if (uid == sameUser) return true;
    return setgroups(0, nullptr) == 0 && setgid(uid) == 0 && setuid(uid) == 0 &&
           prctl(PR_SET_DUMPABLE, 1) == 0;
}

// A child process that holds a file as told until it is destroyed.
testing_support::WaitingChild holder(const std::string& path, Hold how, uid_t uid = sameUser) {
    return testing_support::WaitingChild([&] {
        // A lease holder hears of a conflicting open by SIGIO and must live on.
        signal(SIGIO, SIG_IGN);
        if (!become(uid)) return false;
        if (how == Hold::none) return true;
        const int fd = open(path.c_str(), how == Hold::write ? O_WRONLY : O_RDONLY);
        if (fd < 0) return false;
        if (how == Hold::mapped) {
            const bool mapped = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0) != MAP_FAILED;
            close(fd);
            return mapped;
        }
        return how != Hold::lease || fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    });
}

// Runs probe in a child process under uid and gives its result (0..255); -1 when the
// child could not take the identity.
int inChild(uid_t uid, const std::function<int()>& probe) {
    const pid_t pid = fork();
    if (pid == 0) _exit(become(uid) ? std::min(255, std::max(0, probe())) : 255);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) == 255 ? -1 : WEXITSTATUS(status);
}

} // namespace

// Whoever holds a file, by a descriptor or a mapping, the check sees it: through the
// lease for our own files, and through the processes' descriptors and maps directly.
TEST(HostItems, AFileHeldInAnotherProcessIsOpenHoweverItIsHeld) {
    Scratch s;
    HostSystem host;
    for (Hold how : {Hold::none, Hold::read, Hold::write, Hold::mapped, Hold::lease}) {
        const std::string f = s.file(std::string("held-") + name(how), 10000);
        const std::string alias = f + ".link";
        ASSERT_EQ(link(f.c_str(), alias.c_str()), 0);
        const int expected = how == Hold::none ? 0 : 1;
        {
            const auto held = holder(f, how);
            ASSERT_TRUE(held.ready()) << name(how);
            EXPECT_EQ(host.openCount(f), expected) << name(how);
            EXPECT_EQ(host.openCount(alias), expected) << name(how) << ", by another name";
            EXPECT_EQ(platform::openCountByProcesses(f), expected) << name(how);
        }
        // Once the holder has gone, nothing holds the file, and the check itself left
        // nothing behind that would hold it.
        EXPECT_EQ(host.openCount(f), 0) << name(how);
        EXPECT_EQ(host.openCount(f), 0) << name(how);
        EXPECT_EQ(platform::openCountByProcesses(f), 0) << name(how);
    }
}

// A file of another owner takes no lease (no CAP_LEASE for the checker), so the
// answer comes from the processes the checker may look into. The holder and the
// checker both run as an unprivileged user; the file stays root's.
TEST(HostItems, AFileOfAnotherOwnerIsCheckedThroughTheProcesses) {
    if (geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    Scratch s;
    ASSERT_EQ(chmod(s.path().c_str(), 0755), 0);
    for (Hold how : {Hold::none, Hold::read, Hold::write, Hold::mapped}) {
        const std::string f = s.file(std::string("theirs-") + name(how), 10000);
        ASSERT_EQ(chmod(f.c_str(), 0666), 0);
        const int reachable = inChild(nobody, [&] { return access(f.c_str(), R_OK) == 0; });
        if (reachable != 1) GTEST_SKIP() << "the scratch folder is out of an other user's reach";
        const auto held = holder(f, how, nobody);
        ASSERT_TRUE(held.ready()) << name(how);
        const int refused = inChild(nobody, [&] {
            const int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
            const bool r = fcntl(fd, F_SETLEASE, F_WRLCK) != 0 && errno == EACCES;
            close(fd);
            return r;
        });
        EXPECT_EQ(refused, 1) << name(how) << ": the lease was not refused";
        EXPECT_EQ(inChild(nobody, [&] { return HostSystem().openCount(f); }),
                  how == Hold::none ? 0 : 1)
            << name(how);
    }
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
