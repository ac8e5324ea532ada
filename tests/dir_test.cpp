// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dir.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <map>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::EntryType;
using testing_support::Scratch;

TEST(DirReader, ListsEveryEntryWithItsTypeButTheDots) {
    Scratch s;
    s.file("plain", 10);
    s.file(".hidden", 10);
    s.dir("sub");
    s.link("link", s / "sub");
    ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0600), 0);
    // A small buffer forces several reads.
    for (int i = 0; i < 300; ++i) s.file("many/f" + std::to_string(i));
    const int fd = platform::openFolder(s.path());
    ASSERT_GE(fd, 0);
    platform::DirReader reader(512);
    reader.start(fd);
    std::map<std::string, EntryType> got;
    platform::DirEntry e;
    while (reader.next(e)) {
        EXPECT_EQ(std::string(e.name).size(), e.length);
        got[e.name] = e.type;
    }
    platform::closeFolder(fd);
    // ext4, tmpfs and the like say the type; others may answer unknown.
    auto is = [&](const char* n, EntryType t) {
        return got.count(n) && (got[n] == t || got[n] == EntryType::unknown);
    };
    EXPECT_EQ(got.size(), 6u);
    EXPECT_TRUE(is("plain", EntryType::file) && is(".hidden", EntryType::file));
    EXPECT_TRUE(is("sub", EntryType::folder) && is("many", EntryType::folder));
    EXPECT_TRUE(is("link", EntryType::other) && is("pipe", EntryType::other));

    const int many = platform::openFolder(s / "many");
    reader.start(many);
    size_t n = 0;
    while (reader.next(e)) ++n;
    platform::closeFolder(many);
    EXPECT_EQ(n, 300u);

    // Names of every length up to the longest, after the longest: each length is read
    // right whatever the bytes after the name's end hold.
    std::map<std::string, bool> lengths;
    for (size_t len = NAME_MAX; len > 0; --len) {
        const std::string name = "n" + std::string(len - 1, char('a' + len % 26));
        s.file("lengths/" + name);
        lengths[name] = false;
    }
    const int fd2 = platform::openFolder(s / "lengths");
    reader.start(fd2);
    while (reader.next(e)) {
        ASSERT_EQ(std::string(e.name).size(), e.length);
        lengths.at(e.name) = true;
    }
    platform::closeFolder(fd2);
    EXPECT_TRUE(std::all_of(lengths.begin(), lengths.end(), [](auto& l) { return l.second; }));
}

namespace {

// Runs check() in a child process where openat2 answers ENOSYS, as on older kernels
// and under some sandboxes, so the step-by-step way is taken.
bool withoutOpenat2(bool (*check)(int), int top) {
    pid_t pid = fork();
    if (pid == 0) {
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog prog{sizeof code / sizeof code[0], code};
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0)
            _exit(2);
        _exit(check(top) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct BelowCase {
    const char* rel;
    bool opens;
};
const BelowCase belowCases[] = {
    {"a", true},          {"a/b/c", true},  {"a/out", false},       {"a/out/secret", false},
    {"a/alias/c", false}, {"tob/b", false}, {"a/b/missing", false}, {"a//b/", true}};

bool opensAsExpected(int top) {
    bool ok = true;
    for (const BelowCase& c : belowCases) {
        const int fd = platform::openFolderBelow(top, c.rel);
        if ((fd >= 0) != c.opens) {
            ADD_FAILURE() << c.rel;
            ok = false;
        }
        platform::closeFolder(fd);
    }
    return ok;
}

} // namespace

TEST(DirOpen, NeverFollowsALinkBelowTheStart) {
    Scratch s;
    Scratch outside;
    outside.file("secret/x", 1);
    s.dir("a/b/c");
    s.link("a/out", outside.path());
    s.link("a/alias", s / "a/b");
    s.link("tob", s / "a");
    const int top = platform::openFolder(s.path());
    ASSERT_GE(top, 0);
    EXPECT_TRUE(opensAsExpected(top));
    EXPECT_TRUE(withoutOpenat2(opensAsExpected, top));
    EXPECT_LT(platform::openFolderAt(top, "tob"), 0);
    const int a = platform::openFolderAt(top, "a");
    ASSERT_GE(a, 0);
    EXPECT_LT(platform::openFolderAt(a, "out"), 0);
    platform::closeFolder(a);
    // The starting folder itself may be reached through a link.
    const int via = platform::openFolder(s / "tob");
    EXPECT_GE(via, 0);
    platform::closeFolder(via);

    platform::EntryStatus st;
    ASSERT_TRUE(platform::statusAt(top, "tob", st));
    EXPECT_EQ(st.type, EntryType::other);
    platform::closeFolder(top);
}

// Paths below the open folder around PATH_MAX and well past it, each reached with
// openat2 and step by step: the kernel takes a path only shorter than PATH_MAX, so
// one of exactly PATH_MAX bytes must be opened in pieces too.
TEST(DirOpen, OpensAPathLongerThanPathMax) {
    for (const size_t length :
         {size_t(PATH_MAX) - 1, size_t(PATH_MAX), size_t(PATH_MAX) + 1, size_t(6060)}) {
        SCOPED_TRACE(length);
        Scratch s;
        int fd = platform::openFolder(s.path());
        std::string rel;
        // Names of 100 bytes, the last one making up the length exactly.
        while (rel.size() < length) {
            const size_t room = length - rel.size() - (rel.empty() ? 0 : 1);
            const std::string name(room > 200 ? 100 : room, 'n');
            ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
            const int next = platform::openFolderAt(fd, name.c_str());
            platform::closeFolder(fd);
            ASSERT_GE(next, 0);
            fd = next;
            rel += (rel.empty() ? "" : "/") + name;
        }
        ASSERT_EQ(rel.size(), length);
        const int f = openat(fd, "mark", O_WRONLY | O_CREAT, 0644);
        close(f);
        platform::closeFolder(fd);
        static std::string deepRel;
        deepRel = rel;
        auto reaches = [](int top) {
            const int deep = platform::openFolderBelow(top, deepRel);
            platform::EntryStatus st;
            const bool ok =
                deep >= 0 && platform::statusAt(deep, "mark", st) && st.type == EntryType::file;
            platform::closeFolder(deep);
            return ok;
        };
        const int top = platform::openFolder(s.path());
        EXPECT_TRUE(reaches(top));
        EXPECT_TRUE(withoutOpenat2(reaches, top));
        platform::closeFolder(top);
    }
}
