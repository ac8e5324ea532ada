// SPDX-License-Identifier: GPL-3.0-or-later
// Removal and emptying against hostile homes, on the real host backend: folders
// swapped for links while they are emptied, file systems mounted inside, names that
// are not UTF-8, folders replaced between a check and the deletion. Every case
// checks that nothing outside the target changed.
#include "cleanup/junk.h"
#include "core/foundation.h"
#include "platform/fake.h"
#include "platform/no_links.h"
#include "tests/support/scratch.h"
#include "tests/support/traced_child.h"
#include "tests/support/tree_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using cleanup::Junk;
using testing_support::present;
using testing_support::Scratch;
using testing_support::scratchHome;
using testing_support::treeDigest;
namespace fs = std::filesystem;

namespace {

size_t entriesIn(const std::string& dir) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        ++n;
    return n;
}

std::string writeText(const std::string& path, const std::string& text) {
    testing_support::makeParents(path);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The names a cache holds, here and in the outside folder it is swapped with. Files
// still there are kept as they are (rewriting them would only wait for the disk).
void fillCache(const std::string& dir, const std::string& mark) {
    auto put = [](const std::string& path, const std::string& text) {
        if (!present(path)) writeText(path, text);
    };
    for (int i = 0; i < 60; ++i) put(dir + "/f" + std::to_string(i), mark + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        put(dir + "/sub/deeper/g" + std::to_string(i), mark + "deep" + std::to_string(i));
    put(dir + "/.hidden", mark);
}

bool exchange(const std::string& a, const std::string& b) {
    return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool isLink(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Runs body in a child process and gives back what it reports: "" when every check
// held, else the first failure. A child that dies or hangs is a failure too.
std::string inChild(const std::function<std::string()>& body) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return "pipe failed";
    const pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) {
        close(pipefd[0]);
        alarm(30); // a child that hangs ends, and so does the test
        const std::string report = body();
        const ssize_t written = write(pipefd[1], report.data(), report.size());
        _exit(written == ssize_t(report.size()) ? 0 : 1);
    }
    close(pipefd[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child ended abnormally: " + report;
    return report;
}

constexpr const char* skipMark = "skip: ";

// In a child: a mount namespace of its own, so a tmpfs can be mounted without
// touching the machine's. Root does it directly; otherwise a user namespace where
// this user is mapped to itself. "" on success, else why not.
std::string ownMountNamespace() {
    if (unshare(CLONE_NEWNS) != 0) {
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("no mount namespace: ") + std::strerror(errno);
        auto put = [](const char* file, const std::string& text) {
            const int fd = open(file, O_WRONLY | O_CLOEXEC);
            const bool ok = fd >= 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
            if (fd >= 0) close(fd);
            return ok;
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
            !put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
            return "no user mapping in the new user namespace";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mounts cannot be made private: ") + std::strerror(errno);
    return {};
}

} // namespace

// The emptied folder itself, or any folder above it, is swapped again and again
// for a link to an outside folder that holds the same names, while the catalogue
// entry is emptied or a folder in it is removed. Whatever the timing, no outside
// file is deleted or changed.
TEST(Emptying, FolderOrAFolderAboveSwappedForALinkLosesNothingOutside) {
    platform::FakeSystem sys;
    const Junk pipCandidate = [&] {
        for (const Junk& j : cleanup::candidates(sys, false))
            if (j.name == "pip") return j;
        return Junk{};
    }();
    const std::string home = core::home();
    const std::string url = pipCandidate.url();
    ASSERT_EQ(url.compare(0, home.size() + 1, home + "/"), 0) << url;
    fs::create_directories(url);
    const auto cat = cleanup::catalogue(sys, false);
    const Junk* pip = nullptr;
    for (const Junk& j : cat)
        if (j.name == "pip") pip = &j;
    ASSERT_NE(pip, nullptr);

    // The folders from the home down to the cache, each swapped in its own run.
    const std::string rel = url.substr(home.size() + 1);
    std::vector<std::string> levels = {""};
    for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
        levels.push_back(rel.substr(0, slash));
    levels.push_back(rel);

    const std::pair<const char*, std::function<bool()>> operations[] = {
        {"emptying the entry", [&] { return pip->empty(sys, cat) == 0 && entriesIn(url) == 0; }},
        {"removing a folder in it", [&] { return !sys.remove(url + "/sub"); }},
    };

    Scratch outside;
    fillCache(outside / rel, "outside");
    const uint64_t before = treeDigest(outside.path());
    int doneRounds = 0;
    for (const auto& [what, operation] : operations)
        for (const std::string& level : levels) {
            const std::string target = level.empty() ? home : home + "/" + level;
            const std::string link = target + ".swap";
            ASSERT_EQ(
                symlink((level.empty() ? outside.path() : outside / level).c_str(), link.c_str()),
                0);
            // The swapping below waits for exchanges that this file system must make.
            if (!exchange(target, link) || !exchange(target, link)) {
                (void)unlink(link.c_str());
                GTEST_SKIP() << "this file system cannot exchange names";
            }
            for (int round = 0; round < 40; ++round) {
                fillCache(url, "inside");
                std::atomic<bool> done{false};
                std::atomic<int> swaps{0};
                std::thread swapper([&] {
                    while (!done.load())
                        if (exchange(target, link)) swaps.fetch_add(1);
                });
                while (swaps.load() < 2) std::this_thread::yield();
                const bool succeeded = operation();
                done = true;
                swapper.join();
                if (isLink(target)) {
                    ASSERT_TRUE(exchange(target, link));
                }
                ASSERT_FALSE(isLink(target));
                ASSERT_EQ(treeDigest(outside.path()), before)
                    << "outside files changed by " << what << " in round " << round << " swapping "
                    << (level.empty() ? "the home" : level);
                if (succeeded) ++doneRounds;
            }
            ASSERT_EQ(unlink(link.c_str()), 0);
        }
    // Rounds where the folder was reached between swaps did their work.
    RecordProperty("rounds_done", doneRounds);
    fs::remove_all(url);
}

// Hostile states of the folder to empty, as the one opening finds them: a link as
// the folder, a link above it, another folder renamed into its place after it was
// judged, a file, nothing. Only a folder reached through real folders, and the one
// judged, is emptied.
struct TargetCase {
    const char* what;
    // Lays out `dir` (to be emptied) in s, outside files in o, and changes what
    // stands at dir after its identity was taken.
    std::function<void(const Scratch&s, const Scratch&o)> before, after;
    const char* dir;
    int error;  // errno of the refused opening, 0 when it empties
    int result; // what Junk::emptyContents makes of it
};

const TargetCase targetCases[] = {
    {"a plain folder", [](const Scratch& s, const Scratch&) { fillCache(s / "cache", "in"); },
     nullptr, "cache", 0, 0},
    {"the folder is a link", [](const Scratch& s, const Scratch& o) { s.link("cache", o.path()); },
     nullptr, "cache", ELOOP, 1},
    {"the folder is a link, with a trailing slash",
     [](const Scratch& s, const Scratch& o) { s.link("cache", o.path()); }, nullptr, "cache/",
     ELOOP, 1},
    {"a folder above is a link",
     [](const Scratch& s, const Scratch& o) {
         fs::create_directories(o / "cache");
         s.link("up", o.path());
     },
     nullptr, "up/cache", ELOOP, 1},
    {"another folder renamed into its place",
     [](const Scratch& s, const Scratch&) {
         fillCache(s / "cache", "in");
         fillCache(s / "other", "other");
     },
     [](const Scratch& s, const Scratch&) {
         fs::rename(s / "cache", s / "judged");
         fs::rename(s / "other", s / "cache");
     },
     "cache", ESTALE, 1},
    {"swapped for a link after judging", [](const Scratch& s, const Scratch&) { s.dir("cache"); },
     [](const Scratch& s, const Scratch& o) {
         fs::rename(s / "cache", s / "judged");
         s.link("cache", o.path());
     },
     "cache", ELOOP, 1},
    {"a file", [](const Scratch& s, const Scratch&) { s.file("cache", 10); }, nullptr, "cache",
     ENOTDIR, 0},
    {"nothing", [](const Scratch&, const Scratch&) {}, nullptr, "cache", ENOENT, 0},
};

// The table, run on this process as it is; "" when every case held.
std::string checkTargets() {
    platform::HostSystem sys;
    for (const TargetCase& c : targetCases) {
        for (bool throughJunk : {false, true}) {
            Scratch s, o;
            fillCache(o.path(), "outside");
            c.before(s, o);
            const uint64_t outsideBefore = treeDigest(o.path());
            const std::string dir = s / c.dir;
            const auto judged = sys.fileID(dir);
            if (c.after) c.after(s, o);
            const uint64_t otherBefore = present(s / "cache") ? treeDigest(s / "cache") : 0;
            std::string what = std::string(c.what) + (throughJunk ? " (emptyContents)" : "");
            if (throughJunk) {
                // emptyContents takes no judged identity: a renamed-in folder is
                // just the folder at that path there.
                if (c.after && c.error == ESTALE) continue;
                const int r = Junk::emptyContents(sys, dir);
                if (r != c.result) return what + ": result " + std::to_string(r);
            } else {
                const platform::Result<int> r = sys.emptyFolder(dir, judged);
                const int error = r ? 0 : int(r.error().code);
                if (error != c.error) return what + ": errno " + std::to_string(error);
                if (r && r.value() != 0) return what + ": " + std::to_string(r.value()) + " failed";
            }
            if (treeDigest(o.path()) != outsideBefore) return what + ": outside files changed";
            if (c.error && present(s / "cache") && treeDigest(s / "cache") != otherBefore)
                return what + ": what stands there was changed";
            if (!c.error && entriesIn(dir) != 0) return what + ": not emptied";
            if (!c.error && !present(dir)) return what + ": the folder itself went";
        }
    }
    return {};
}

// Opening without links, at every position of the link in the path, for listing
// and for working relative to the folder; "" when every case held.
std::string checkOpens() {
    Scratch s;
    s.dir("a/b/c");
    s.link("a/lb", s / "a/b");
    s.link("la", s / "a");
    s.file("a/file", 1);
    struct Case {
        std::string path;
        int error;
    };
    const Case cases[] = {
        {s / "a/b/c", 0},
        {s / "a/b/c/", 0},
        {s / "a//b/./c", 0},
        {s / "la/b/c", ELOOP},
        {s / "a/lb/c", ELOOP},
        {s / "a/lb", ELOOP},
        {s / "a/lb/", ELOOP},
        {s / "a/file", ENOTDIR},
        {s / "a/file/x", ENOTDIR},
        {s / "a/missing", ENOENT},
        {"/", 0},
    };
    for (const Case& c : cases) {
        for (int flags : {O_RDONLY, O_PATH}) {
            const int fd = platform::openFolderNoLinks(c.path, flags);
            const int error = fd < 0 ? errno : 0;
            if (fd >= 0) close(fd);
            if (error != c.error)
                return c.path + " with flags " + std::to_string(flags) + ": errno " +
                       std::to_string(error);
        }
    }
    return {};
}

TEST(OpenFolderNoLinks, ALinkAnywhereIsRefused) {
    EXPECT_EQ(checkOpens(), "");
}

TEST(Emptying, OnlyTheJudgedFolderReachedWithoutLinksIsEmptied) {
    EXPECT_EQ(checkTargets(), "");
}

// The same where the kernel has no openat2 (before 5.6, or a filter that refuses
// it): the opening goes component by component and refuses the same links.
TEST(Emptying, WithoutOpenat2TheSameFoldersAreRefused) {
    const std::string report = inChild([] {
        sock_filter filter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            return std::string(skipMark) + "no seccomp filter: " + std::strerror(errno);
        if (syscall(SYS_openat2, AT_FDCWD, "/", nullptr, 0) != -1 || errno != ENOSYS)
            return std::string("openat2 is still there");
        const std::string opens = checkOpens();
        return opens.empty() ? checkTargets() : opens;
    });
    if (report.rfind(skipMark, 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// A file system mounted inside the emptied folder, directly or deeper down: its
// contents stay, and the child that holds it counts as not removed. Removing such
// a folder fails the same way.
TEST(Emptying, AnotherFileSystemInsideIsLeftAlone) {
    Scratch s;
    const std::string cache = s.dir("cache");
    s.file("cache/plain.txt", 10);
    s.file("cache/sub/inner.txt", 10);
    s.dir("cache/mnt");
    s.dir("cache/deep/mnt");
    s.file("cache/deep/beside.txt", 10);
    const std::string report = inChild([&]() -> std::string {
        if (std::string why = ownMountNamespace(); !why.empty()) return skipMark + why;
        for (const char* m : {"cache/mnt", "cache/deep/mnt"})
            if (mount("tmpfs", (s / m).c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string(skipMark) + "tmpfs cannot be mounted: " + std::strerror(errno);
        struct stat top {
        }, mounted{};
        stat(cache.c_str(), &top);
        stat((s / "cache/mnt").c_str(), &mounted);
        if (top.st_dev == mounted.st_dev) return "the tmpfs is on the same device";
        for (const char* m : {"cache/mnt", "cache/deep/mnt"}) {
            writeText(s / m + "/kept.txt", "kept");
            writeText(s / m + "/inner/kept2.txt", "kept too");
        }
        const uint64_t mnt = treeDigest(s / "cache/mnt");
        const uint64_t deep = treeDigest(s / "cache/deep/mnt");
        platform::HostSystem sys;
        const int r = Junk::emptyContents(sys, cache);
        if (r != 2) return "emptyContents gave " + std::to_string(r) + ", not 2";
        for (const char* gone : {"cache/plain.txt", "cache/sub", "cache/deep/beside.txt"})
            if (present(s / gone)) return std::string(gone) + " stayed";
        if (treeDigest(s / "cache/mnt") != mnt || treeDigest(s / "cache/deep/mnt") != deep)
            return "the mounted files changed";
        for (const char* m : {"cache/deep", "cache/mnt"}) {
            const auto e = sys.remove(s / m);
            if (!e) return std::string("removing ") + m + " reported success";
        }
        if (treeDigest(s / "cache/mnt") != mnt || treeDigest(s / "cache/deep/mnt") != deep)
            return "removing changed the mounted files";
        return {};
    });
    if (report.rfind(skipMark, 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// Names that are not UTF-8 reach exactly their own file: the look-alike that a
// lossy decoding would give (U+FFFD in place of the bad bytes) stays beside it.
TEST(Removal, NamesThatAreNotUtf8AreRemovedExactly) {
    struct Case {
        const char *name, *lookalike;
        bool folder;
    };
    const Case cases[] = {
        {"v\xe9"
         "deo.mkv",
         "v\xef\xbf\xbd"
         "deo.mkv",
         false},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd", false},
        {"caf\xe9 folder", "caf\xef\xbf\xbd folder", true},
        {"new\nline\x80", "new\nline\xef\xbf\xbd", true},
    };
    platform::HostSystem sys;
    for (const Case& c : cases) {
        Scratch s;
        const std::string item = s / c.name, lookalike = s / c.lookalike;
        if (c.folder) {
            writeText(item + "/inside\xe9", "x");
            writeText(lookalike + "/inside\xe9", "keep");
        } else {
            writeText(item, "x");
            writeText(lookalike, "keep");
        }
        const uint64_t kept = treeDigest(lookalike);
        EXPECT_EQ(sys.remove(item), std::nullopt) << c.name;
        EXPECT_FALSE(present(item)) << c.name;
        EXPECT_TRUE(present(lookalike)) << c.name;
        EXPECT_EQ(treeDigest(lookalike), kept) << c.name;
        if (!c.folder) {
            EXPECT_EQ(readText(lookalike), "keep");
        }

        // Emptying a folder whose own name is not UTF-8 leaves its look-alike as is.
        writeText(s / "\xe9t\xe9" + "/" + c.name, "x");
        writeText(s / "\xef\xbf\xbdt\xef\xbf\xbd" + "/" + c.name, "keep");
        const uint64_t neighbour = treeDigest(s / "\xef\xbf\xbdt\xef\xbf\xbd");
        EXPECT_EQ(Junk::emptyContents(sys, s / "\xe9t\xe9"), 0) << c.name;
        EXPECT_EQ(entriesIn(s / "\xe9t\xe9"), 0u) << c.name;
        EXPECT_EQ(treeDigest(s / "\xef\xbf\xbdt\xef\xbf\xbd"), neighbour) << c.name;
    }
}

// A link on the way to the item to remove: nothing is removed, neither the item
// behind the link nor anything else; the error says so.
TEST(Removal, ALinkOnTheWayIsRefused) {
    Scratch s, o;
    fillCache(o / "folder", "outside");
    const std::string file = writeText(o / "file.txt", "outside");
    s.link("via", o.path());
    const uint64_t before = treeDigest(o.path());
    platform::HostSystem sys;
    for (const std::string& p : {s / "via/folder", s / "via/file.txt", s / "via/folder/sub/"}) {
        const auto e = sys.remove(p);
        ASSERT_TRUE(e) << p;
        EXPECT_EQ(e->code, ELOOP) << p;
    }
    EXPECT_EQ(treeDigest(o.path()), before);
    EXPECT_EQ(sys.remove(s / "via"), std::nullopt) << "a link itself goes";
    EXPECT_TRUE(present(file));
}

// A folder inside the emptied one is swapped for another, empty folder while it is
// being emptied, before its own entry goes: the folder put in its place stays, and
// the one emptied counts as not removed. The swap is made when the first file of
// the folder goes; a round where the emptying was already past the folder when the
// swap came says nothing, and is made again with more files.
TEST(Emptying, FolderSwappedForAnotherBeforeItsRemovalStaysAndCounts) {
    platform::HostSystem sys;
    int files = 3000;
    for (int round = 0; round < 5; ++round, files *= 2) {
        Scratch s;
        const std::string cache = s.dir("cache");
        const std::string x = cache + "/x", moved = s / "x.moved", y = s.dir("y");
        struct stat yst {};
        ASSERT_EQ(stat(y.c_str(), &yst), 0);
        fs::create_directories(x);
        for (int i = 0; i < files; ++i) {
            const int fd = open((x + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        writeText(cache + "/plain.txt", "p");
        const int in = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(in, 0);
        ASSERT_GE(inotify_add_watch(in, x.c_str(), IN_DELETE), 0);
        std::atomic<bool> done{false};
        bool conclusive = false;
        std::thread swapper([&] {
            pollfd p{in, POLLIN, 0};
            // Bounded: the emptying ends long before; done ends the wait early.
            for (int waited = 0; !done.load() && waited < 10000; waited += 10)
                if (poll(&p, 1, 10) > 0) break;
            if (!(p.revents & POLLIN)) return;
            if (rename(x.c_str(), moved.c_str()) != 0) return;
            // Files still in it after the rename: the emptying had not reached the
            // folder's own entry yet.
            conclusive = entriesIn(moved) > 0;
            (void)rename(y.c_str(), x.c_str());
        });
        const int result = Junk::emptyContents(sys, cache);
        done = true;
        swapper.join();
        close(in);
        if (!conclusive) continue;
        struct stat now {};
        ASSERT_EQ(lstat(x.c_str(), &now), 0) << "the folder put in its place was removed";
        EXPECT_EQ(now.st_ino, yst.st_ino);
        EXPECT_EQ(result, 1) << "the swapped folder must count as not removed";
        EXPECT_FALSE(present(cache + "/plain.txt"));
        EXPECT_TRUE(present(moved));
        return;
    }
    GTEST_SKIP() << "the swap never came while the folder was being emptied";
}

// A file system mounted over a folder of the emptied one in the instant between
// the look at that folder and its opening (the emptying is traced call by call and
// the mount is made as it enters the opening): the folder opened is not the one
// looked at, and nothing in it goes. The folder mounted there is a folder of
// another tmpfs with the very inode number of the one it covers, so the identity
// check must weigh the device as well.
TEST(Emptying, AMountLandingOnAFolderBeforeItIsOpenedLosesNothing) {
    Scratch s;
    const std::string report = inChild([&]() -> std::string {
        if (std::string why = ownMountNamespace(); !why.empty()) return skipMark + why;
        const std::string home = s.dir("home"), other = s.dir("other");
        for (const std::string& at : {home, other})
            if (mount("tmpfs", at.c_str(), "tmpfs", 0, "size=1m") != 0)
                return std::string(skipMark) + "tmpfs cannot be mounted: " + std::strerror(errno);
        const std::string cache = home + "/cache";
        writeText(cache + "/plain.txt", "p");
        writeText(cache + "/sub/inner.txt", "i");
        struct stat sub {};
        stat((cache + "/sub").c_str(), &sub);
        // Folders of the other tmpfs until one has sub's inode number (tmpfs counts
        // them up from its root); any folder of it still shows a missing device check.
        std::string twin;
        for (int i = 0; i < 100; ++i) {
            const std::string d = other + "/d" + std::to_string(i);
            struct stat st {};
            if (mkdir(d.c_str(), 0755) != 0 || stat(d.c_str(), &st) != 0) break;
            twin = d;
            if (st.st_ino == sub.st_ino) break;
        }
        if (twin.empty()) return "no folder on the other tmpfs";
        writeText(twin + "/kept.txt", "kept");
        writeText(twin + "/deeper/kept2.txt", "kept too");
        const uint64_t before = treeDigest(other);
        bool mounted = false;
        const testing_support::TracedRun run = testing_support::runTraced(
            [&] {
                platform::HostSystem sys;
                const auto r = sys.emptyFolder(cache, std::nullopt);
                return r ? std::min(r.value(), 100) : 101;
            },
            [&](const testing_support::SyscallEntry& e) {
                if (mounted || (e.nr != SYS_openat && e.nr != SYS_openat2) ||
                    e.text(e.args[1]) != "sub")
                    return;
                mounted =
                    mount(twin.c_str(), (cache + "/sub").c_str(), nullptr, MS_BIND, nullptr) == 0;
            });
        if (!run.cannot.empty()) return skipMark + run.cannot;
        if (!mounted) return "the emptying never opened sub, or the mount failed";
        const bool unmounted = umount((cache + "/sub").c_str()) == 0;
        if (treeDigest(other) != before) return "files of the mounted folder were removed";
        if (!unmounted) return "the mount could not be taken away";
        if (run.exitCode != 1)
            return "the emptying gave " + std::to_string(run.exitCode) + ", not 1";
        if (present(cache + "/plain.txt")) return "plain.txt stayed";
        return {};
    });
    if (report.rfind(skipMark, 0) == 0) GTEST_SKIP() << report;
    EXPECT_EQ(report, "");
}

// Items under a path longer than PATH_MAX, which the kernel will not take in one
// piece: a file and a folder are removed, and a folder emptied, all the same.
TEST(Removal, APathLongerThanPathMaxIsRemovedAndEmptied) {
    Scratch s;
    int fd = open(s.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string deep = s.path();
    const std::string name(100, 'n');
    while (deep.size() <= PATH_MAX + 200) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        const int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
        deep += "/" + name;
    }
    auto make = [&](const char* file) {
        const int f = openat(fd, file, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(f, 0);
        ASSERT_EQ(write(f, "data", 4), 4);
        close(f);
    };
    auto there = [&](const char* n) {
        struct stat st {};
        return fstatat(fd, n, &st, AT_SYMLINK_NOFOLLOW) == 0;
    };
    make("file.txt");
    ASSERT_EQ(mkdirat(fd, "folder", 0755), 0);
    platform::HostSystem sys;
    auto removing = [&](const std::string& p) {
        const auto e = sys.remove(p);
        return e ? e->description : std::string();
    };
    EXPECT_EQ(removing(deep + "/file.txt"), "");
    EXPECT_FALSE(there("file.txt"));
    EXPECT_EQ(removing(deep + "/folder"), "");
    EXPECT_FALSE(there("folder"));
    for (const char* f : {"a.txt", "b.txt"}) make(f);
    ASSERT_EQ(mkdirat(fd, "sub", 0755), 0);
    const auto emptied = sys.emptyFolder(deep, std::nullopt);
    ASSERT_TRUE(emptied) << emptied.error().description;
    EXPECT_EQ(emptied.value(), 0);
    for (const char* n : {"a.txt", "b.txt", "sub"}) EXPECT_FALSE(there(n)) << n;
    close(fd);
}
