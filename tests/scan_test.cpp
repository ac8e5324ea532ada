// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/node.h"
#include "core/scan.h"
#include "platform/dir.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using core::Node;
using core::scan;
using testing_support::Scratch;

namespace {

const Node* child(const Node& n, std::string_view name) {
    for (const Node& c : n.children())
        if (c.name() == name) return &c;
    return nullptr;
}

std::vector<std::string> names(const Node& n) {
    std::vector<std::string> out;
    for (const Node& c : n.children()) out.emplace_back(c.name());
    return out;
}

int64_t blocksOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

} // namespace

TEST(Scan, FiguresOfFilesAndFoldersSummedUpwards) {
    Scratch s;
    const std::string a = s.file("a.txt", 10000);
    const std::string b = s.file("sub/b.bin", 70000);
    const std::string c = s.file("sub/deeper/c.bin", 5000);
    const std::string empty = s.file("sub/empty", 0);
    auto tree = scan(s.path());
    const Node& root = tree->root();
    EXPECT_TRUE(root.isDir());
    EXPECT_EQ(root.path(), s.path());
    EXPECT_EQ(root.total, 10000 + 70000 + 5000);
    EXPECT_EQ(root.local, blocksOf(a) + blocksOf(b) + blocksOf(c));
    const Node* sub = child(root, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->isDir());
    EXPECT_EQ(sub->total, 75000);
    EXPECT_EQ(sub->path(), s.path() + "/sub");
    const Node* deeper = child(*sub, "deeper");
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->children()[0].path(), c);
    EXPECT_EQ(deeper->children()[0].parent(), deeper);
    const Node* e = child(*sub, "empty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->local, 0);
    EXPECT_EQ(e->touched, 0);
    // Largest first at every level.
    EXPECT_EQ(names(root), (std::vector<std::string>{"sub", "a.txt"}));
    EXPECT_EQ(names(*sub), (std::vector<std::string>{"b.bin", "deeper", "empty"}));
    // A folder's touch is its latest child's.
    EXPECT_EQ(root.touched, std::max(sub->touched, child(root, "a.txt")->touched));
    EXPECT_GT(root.touched, 0);
}

TEST(Scan, EvictedFilesCountTheirSizeButNoLocalBytes) {
    Scratch s;
    s.sparse("only/evicted1.mov", 50'000'000);
    s.sparse("only/evicted2.mov", 20'000'000);
    auto tree = scan(s.path());
    const Node* only = child(tree->root(), "only");
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->local, 0);
    EXPECT_EQ(only->total, 70'000'000);
    for (const Node& f : only->children()) {
        EXPECT_EQ(f.local, 0);
        EXPECT_EQ(f.touched, 0);
    }
    // Equal local sizes (0) keep the listing order.
    EXPECT_EQ(only->touched, 0);
}

TEST(Scan, LinksAndOtherTypesAreLeftOut) {
    Scratch s;
    Scratch outside;
    outside.file("huge.bin", 300000);
    s.file("real.txt", 100);
    s.link("to-folder", outside.path());
    s.link("to-file", outside / "huge.bin");
    s.link("dangling", "/no/such/thing");
    ASSERT_EQ(mkfifo((s / "pipe").c_str(), 0600), 0);
    auto tree = scan(s.path());
    EXPECT_EQ(names(tree->root()), std::vector<std::string>{"real.txt"});
    EXPECT_EQ(tree->root().total, 100);
}

TEST(Scan, EqualSizesKeepTheListingOrder) {
    Scratch s;
    for (int i = 0; i < 40; ++i) s.file("f" + std::to_string(i), 4096);
    s.file("big", 40960);
    std::vector<std::string> listing;
    DIR* d = opendir(s.path().c_str());
    while (dirent* e = readdir(d))
        if (std::string n = e->d_name; n != "." && n != ".." && n != "big") listing.push_back(n);
    closedir(d);
    listing.insert(listing.begin(), "big");
    auto tree = scan(s.path());
    EXPECT_EQ(names(tree->root()), listing);
}

TEST(Scan, TimesInTheFutureNeverCount) {
    Scratch s;
    const std::string f = s.file("future.txt", 100);
    const std::time_t now = testing_support::realNow();
    testing_support::setTimes(f, now + 100000, now + 200000);
    struct stat st {};
    lstat(f.c_str(), &st);
    auto tree = scan(s.path());
    const Node& n = tree->root().children()[0];
    // Only the status-change time, which cannot be set, is not in the future.
    EXPECT_EQ(n.touched, st.st_ctime);
    EXPECT_LE(n.touched, testing_support::realNow());
    const std::string past = s.file("past.txt", 100);
    testing_support::setTimes(past, 1000, 2000);
    lstat(past.c_str(), &st);
    tree = scan(s.path());
    EXPECT_EQ(child(tree->root(), "past.txt")->touched, st.st_ctime);
}

TEST(Scan, PackagesAreFoldersWithTheirInsides) {
    Scratch s;
    s.file("Tool.app/Contents/Info.plist", 300);
    s.file("Tool.app/Contents/MacOS/tool", 9000);
    auto tree = scan(s.path());
    const Node* app = child(tree->root(), "Tool.app");
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->isDir());
    EXPECT_EQ(app->total, 9300);
    EXPECT_EQ(core::files(*app).size(), 2u);
}

TEST(Scan, MissingOrNonFolderRootGivesAnEmptyFolderNode) {
    Scratch s;
    const std::string f = s.file("plain", 100);
    for (const std::string& p : {s / "missing", f}) {
        auto tree = scan(p);
        EXPECT_TRUE(tree->root().isDir());
        EXPECT_EQ(tree->root().local, 0);
        EXPECT_EQ(tree->root().total, 0);
        EXPECT_TRUE(tree->root().children().empty());
        EXPECT_EQ(tree->root().path(), p);
    }
}

TEST(Scan, UnicodeNamesAndTrailingSlash) {
    Scratch s;
    s.file("Έγγραφα/σημειώσεις.txt", 10);
    auto tree = scan(s.path() + "/");
    const Node* g = child(tree->root(), "Έγγραφα");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->children()[0].path(), s.path() + "/Έγγραφα/σημειώσεις.txt");
}

// A folder the scanning user cannot read is an empty folder node and its siblings
// still count; in a folder that can be listed but not searched, no entry's status can
// be read, so its files are left out (never counted as empty files) and its folders
// are empty. Root reads everything, so the walk runs as an unprivileged user then.
TEST(Scan, UnreadableFolderIsEmptyAndTheWalkGoesOn) {
    Scratch s;
    chmod(s.path().c_str(), 0755);
    s.file("locked/inside.bin", 50000);
    s.file("open/visible.bin", 7000);
    s.file("listed/unseen.bin", 3000);
    s.dir("listed/sub");
    chmod((s / "locked").c_str(), 0755);
    chmod((s / "open").c_str(), 0755);
    chmod((s / "locked").c_str(), 0);
    chmod((s / "listed").c_str(), 0444);
    auto run = [&] {
        auto tree = scan(s.path());
        const Node* locked = child(tree->root(), "locked");
        const Node* open = child(tree->root(), "open");
        const Node* listed = child(tree->root(), "listed");
        return locked && open && listed && locked->isDir() && locked->local == 0 &&
               locked->total == 0 && locked->children().empty() && open->total == 7000 &&
               tree->root().total == 7000 && names(*listed) == std::vector<std::string>{"sub"} &&
               listed->children()[0].isDir();
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(run());
        return;
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        _exit(run() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The last touch from made-up statuses: any of the three times can be the latest one
// (times set on a real file move its status change to now, which then always wins),
// and a time later than now never counts.
TEST(Scan, TouchedIsTheLatestOfTheThreeTimesNotInTheFuture) {
    constexpr int64_t now = 1'700'000'000;
    struct Case {
        const char* name;
        int64_t blocks, modified, changed, accessed, want;
    };
    const Case cases[] = {
        {"modification latest", 8, 5000, 4000, 3000, 5000},
        {"status change latest", 8, 3000, 5000, 4000, 5000},
        {"access latest", 8, 3000, 4000, 5000, 5000},
        {"now itself counts", 8, 3000, 4000, now, now},
        {"access in the future", 8, 3000, 4000, now + 1, 4000},
        {"only the access time is past", 8, now + 5, now + 9, 3000, 3000},
        {"all three in the future", 8, now + 1, now + 5, now + 9, 0},
        {"no blocks", 0, 5000, 4000, 3000, 0},
    };
    for (const Case& c : cases) {
        platform::EntryStatus st;
        st.type = platform::EntryType::file;
        st.blocks = c.blocks;
        st.size = c.blocks * 512;
        st.modified = c.modified;
        st.changed = c.changed;
        st.accessed = c.accessed;
        EXPECT_EQ(core::touchedOf(st, now), c.want) << c.name;
    }
}

TEST(Files, OnlyDownloadedRegularFilesDepthFirst) {
    Scratch s;
    s.file("a/one", 20000);
    s.sparse("a/evicted", 90000);
    s.file("a/b/two", 10000);
    s.file("three", 100);
    auto tree = scan(s.path());
    std::vector<std::string> got;
    for (const Node* n : core::files(tree->root())) got.push_back(n->path());
    EXPECT_EQ(got, (std::vector<std::string>{s / "a/one", s / "a/b/two", s / "three"}));
    const Node* evicted = child(*child(tree->root(), "a"), "evicted");
    ASSERT_NE(evicted, nullptr);
    EXPECT_TRUE(core::files(*evicted).empty());
}

// ---- The parallel walk against a plain sequential one --------------------------------

namespace {

// What a sequential walk with opendir, readdir and lstat gives, sorted the same way.
struct Ref {
    std::string name;
    bool dir = false;
    int64_t local = 0, total = 0, touched = 0;
    std::vector<Ref> kids;
};

Ref walk(const std::string& path, std::string name, std::time_t now) {
    Ref r{std::move(name), true, 0, 0, 0, {}};
    DIR* d = opendir(path.c_str());
    if (!d) return r;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        if (lstat((path + "/" + n).c_str(), &st) != 0) continue;
        Ref k;
        if (S_ISDIR(st.st_mode)) {
            k = walk(path + "/" + n, n, now);
        } else if (S_ISREG(st.st_mode)) {
            k = Ref{n, false, int64_t(st.st_blocks) * 512, int64_t(st.st_size), 0, {}};
            if (st.st_blocks > 0)
                for (std::time_t t : {st.st_mtime, st.st_ctime, st.st_atime})
                    if (t <= now) k.touched = std::max<int64_t>(k.touched, t);
        } else {
            continue;
        }
        r.local += k.local;
        r.total += k.total;
        r.touched = std::max(r.touched, k.touched);
        r.kids.push_back(std::move(k));
    }
    closedir(d);
    std::stable_sort(r.kids.begin(), r.kids.end(),
                     [](const Ref& a, const Ref& b) { return a.local > b.local; });
    return r;
}

// The first difference between a scanned node and the reference, or "" when none.
std::string difference(const Node& n, const Ref& r, const Node* parent) {
    const std::string at = n.path();
    if (n.name() != r.name) return at + ": name, expected " + r.name;
    if (n.parent() != parent) return at + ": parent";
    if (n.isDir() != r.dir || n.local != r.local || n.total != r.total || n.touched != r.touched)
        return at + ": figures";
    if (n.children().size() != r.kids.size()) return at + ": child count";
    for (size_t i = 0; i < r.kids.size(); ++i)
        if (std::string d = difference(n.children()[i], r.kids[i], &n); !d.empty()) return d;
    return "";
}

void put(const std::string& path, int64_t size, bool sparse) {
    testing_support::makeParents(path);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    if (sparse) {
        ASSERT_EQ(ftruncate(fd, size), 0);
    } else {
        const std::string data(size_t(size), 'x');
        ASSERT_EQ(write(fd, data.data(), data.size()), ssize_t(size));
    }
    close(fd);
}

// Folders of every depth with files of varied and of equal sizes, evicted copies,
// times in the past and the future, links and pipes; wide enough at the top that the
// walk takes helpers.
void randomTree(const Scratch& s) {
    std::mt19937 rnd(20240601);
    const std::time_t now = testing_support::realNow();
    int serial = 0;
    auto fill = [&](auto& self, const std::string& rel, int depth) -> void {
        const int files = int(rnd() % 12);
        for (int i = 0; i < files; ++i) {
            const std::string p = s / (rel + "f" + std::to_string(serial++));
            switch (rnd() % 6) {
            case 0:
                put(p, 100, false);
                break; // equal sizes, listing order decides
            case 1:
                put(p, 1 + rnd() % 30000, false);
                break;
            case 2:
                put(p, 1 + rnd() % 9'000'000, true);
                break;
            case 3:
                put(p, 0, false);
                break;
            case 4:
                put(p, 1 + rnd() % 5000, false);
                testing_support::setTimes(p, now + 1'000'000 * (rnd() % 2), 1000 + rnd() % 100000);
                break;
            default:
                s.link(rel + "l" + std::to_string(serial++), s / rel);
                break;
            }
        }
        if (rnd() % 20 == 0) mkfifo((s / (rel + "p" + std::to_string(serial++))).c_str(), 0600);
        const int folders = depth == 0 ? 40 : depth > 5 ? 0 : int(rnd() % (7 - depth));
        for (int i = 0; i < folders; ++i) {
            const std::string sub = rel + "d" + std::to_string(serial++) + "/";
            s.dir(sub);
            self(self, sub, depth + 1);
        }
    };
    fill(fill, "", 0);
}

// 98,000 empty files, 1,000 small ones and 1,000 subfolders side by side.
void wideFolder(const Scratch& s) {
    const std::string top = s.dir("wide");
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 100000; ++i) {
        const std::string n = "e" + std::to_string(i);
        if (i % 100 == 0) {
            ASSERT_EQ(mkdirat(fd, n.c_str(), 0755), 0);
            put(top + "/" + n + "/x", 1 + i % 7000, false);
            continue;
        }
        const int f = openat(fd, n.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        if (i % 100 == 1) {
            ASSERT_EQ(write(f, "abcdefgh", 1 + i % 8), 1 + i % 8);
        }
        close(f);
    }
    close(fd);
}

// Big folders side by side, each split into chunks whose edges fall among files of
// every kind: equal and varied sizes, evicted copies, future times, links, pipes and
// subfolders; so several folders share out their status calls at once.
void wideFoldersOfEveryKind(const Scratch& s) {
    const std::time_t now = std::time(nullptr);
    for (int folder = 0; folder < 3; ++folder) {
        const std::string rel = "wide" + std::to_string(folder) + "/";
        s.dir(rel);
        for (int i = 0; i < 3 * 4096 + 17 + 1000 * folder; ++i) {
            const std::string p = s / (rel + "n" + std::to_string(i));
            switch (i % 11) {
            case 0:
                put(p, 1 + i % 20000, false);
                break;
            case 1:
                put(p, 1 + i % 9'000'000, true);
                break;
            case 2:
                put(p, 1 + i % 3000, false);
                testing_support::setTimes(p, now + 1'000'000, now + 1'000'000 * (i % 2));
                break;
            case 3:
                s.link(rel + "l" + std::to_string(i), s / rel);
                break;
            case 4:
                if (i % 7 == 0) {
                    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
                }
                break;
            case 5:
                if (i % 13 == 0) {
                    put(p + "/inner", 1 + i % 5000, false);
                }
                break;
            case 6:
                put(p, 100, false);
                break;
            default:
                put(p, 0, false);
                break;
            }
        }
    }
}

// One folder of files only, five chunks' worth, which the walk lays out in sorted order
// piece by piece: long runs of equal sizes (empty, sparse, one block, a few blocks) lie
// across every chunk, so the pieces are cut inside runs of ties; links and a pipe too.
void wideFolderOfFilesOnly(const Scratch& s) {
    const std::string top = s.dir("files");
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::string data(3 * 4096, 'x');
    for (int i = 0; i < 5 * 4096 + 123; ++i) {
        const std::string n = "f" + std::to_string(i);
        if (i % 1000 == 999) {
            ASSERT_EQ(symlinkat(top.c_str(), fd, n.c_str()), 0);
            continue;
        }
        const int f = openat(fd, n.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(f, 0);
        size_t size = 0;
        switch (i % 5) {
        case 1:
            ASSERT_EQ(ftruncate(f, 1'000'000 + i), 0); // sparse: a size, no blocks
            break;
        case 2:
            size = 1 + size_t(i % 3) * 4096;
            break;
        case 3:
            size = 100;
            break;
        case 4:
            size = 1 + size_t(i) % data.size();
            break;
        default:
            break; // empty
        }
        if (size > 0) {
            ASSERT_EQ(write(f, data.data(), size), ssize_t(size));
        }
        close(f);
    }
    ASSERT_EQ(mkfifoat(fd, "pipe", 0600), 0);
    close(fd);
}

// A folder of empty files and empty subfolders, three chunks' worth, in which only the
// first entry of the second and of the third chunk (in listing order) holds data: each
// chunk is in order on its own, the folder is not, and its larger children lie below
// the others' edges.
void wideFolderInOrderByChunk(const Scratch& s) {
    const std::string top = s.dir("chunks");
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < 3 * 4096 + 50; ++i) {
        const std::string n = "c" + std::to_string(i);
        if (i % 40 == 0) {
            ASSERT_EQ(mkdirat(fd, n.c_str(), 0755), 0);
        } else {
            const int f = openat(fd, n.c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_GE(f, 0);
            close(f);
        }
    }
    close(fd);
    std::vector<std::string> listed;
    DIR* d = opendir(top.c_str());
    ASSERT_NE(d, nullptr);
    while (dirent* e = readdir(d)) {
        const std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        listed.emplace_back(n);
    }
    closedir(d);
    for (const size_t at : {size_t(4096), size_t(2 * 4096)}) {
        const std::string p = top + "/" + listed[at];
        struct stat st {};
        ASSERT_EQ(lstat(p.c_str(), &st), 0);
        put(S_ISDIR(st.st_mode) ? p + "/x" : p, int64_t(at) * 3, false);
    }
}

const char* treeName(size_t index) {
    return index == 0   ? "RandomTree"
           : index == 1 ? "HundredThousandEntries"
           : index == 2 ? "WideFoldersOfEveryKind"
           : index == 3 ? "WideFolderOfFilesOnly"
                        : "WideFolderInOrderByChunk";
}

} // namespace

class ParallelWalk : public testing::TestWithParam<void (*)(const Scratch&)> {};

TEST_P(ParallelWalk, EqualsASequentialWalkEveryTime) {
    Scratch s;
    GetParam()(s);
    if (HasFatalFailure()) return;
    // The file system allocates written data's blocks when it goes to the disk, seconds
    // later, and a file's block count may change then (a file in many pieces takes a
    // block for their map): written out first, a later walk sees the reference's counts.
    const int top = open(s.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(top, 0);
    ASSERT_EQ(syncfs(top), 0);
    close(top);
    const Ref ref = walk(s.path(), s.path(), testing_support::realNow());
    ASSERT_GT(ref.kids.size(), 0u);
    for (int run = 0; run < 3; ++run) {
        auto tree = scan(s.path());
        EXPECT_EQ(difference(tree->root(), ref, nullptr), "") << "run " << run;
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelWalk,
                         testing::Values(&randomTree, &wideFolder, &wideFoldersOfEveryKind,
                                         &wideFolderOfFilesOnly, &wideFolderInOrderByChunk),
                         [](const auto& info) { return std::string(treeName(info.index)); });

// ---- Descriptors ---------------------------------------------------------------------

struct DeepCase {
    const char* name;
    int levels;
    bool siblings; // a second folder at every level, waiting while the walk goes deeper
};

class DeepTree : public testing::TestWithParam<DeepCase> {};

// Far deeper than the descriptors the process may hold, and deeper than PATH_MAX:
// the walk must still measure every level.
TEST_P(DeepTree, IsMeasuredWithFewDescriptors) {
    const DeepCase c = GetParam();
    Scratch s;
    int fd = open(s.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < c.levels; ++i) {
        int f = openat(fd, "f", O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(f, "0123456789", 10), 10);
        close(f);
        if (c.siblings) {
            // Names differ by level, so the listing puts "d" first at some levels.
            const std::string sib = "s" + std::to_string(i);
            ASSERT_EQ(mkdirat(fd, sib.c_str(), 0755), 0);
            f = openat(fd, (sib + "/g").c_str(), O_WRONLY | O_CREAT, 0644);
            ASSERT_EQ(write(f, "01234", 5), 5);
            close(f);
        }
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    close(fd);
    auto run = [&] {
        auto tree = scan(s.path());
        const Node* n = &tree->root();
        int depth = 0;
        while (const Node* d = child(*n, "d")) n = d, ++depth;
        const int64_t want = c.levels * (10 + (c.siblings ? 5 : 0));
        return depth == c.levels && tree->root().total == want &&
               n->path().size() == s.path().size() + 2 * size_t(c.levels);
    };
    // In a child process, so the lowered limit binds nothing else.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit few{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
        _exit(run() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepTree,
                         testing::Values(DeepCase{"Chain", 3000, false},
                                         DeepCase{"ChainWithWaitingSiblings", 1000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Scan, RootIsFollowedThroughALink) {
    Scratch s;
    s.file("real/inside.bin", 3000);
    s.link("via", s / "real");
    auto tree = scan(s / "via");
    EXPECT_EQ(tree->root().path(), s / "via");
    EXPECT_EQ(tree->root().total, 3000);
    EXPECT_EQ(names(tree->root()), std::vector<std::string>{"inside.bin"});
}

// A chain of 100,000 folders, a file at its foot: the walk, the path of its deepest
// node and the flattening to files go through every level, without recursion and with
// a few descriptors. Made in memory (/dev/shm) where there is one: a disk's file
// system takes many seconds to remove so deep a chain.
TEST(DeepChain, OfAHundredThousandFoldersIsMeasured) {
    constexpr int levels = 100'000;
    Scratch scratch;
    char shm[] = "/dev/shm/rw-chain-XXXXXX";
    const bool inMemory = mkdtemp(shm) != nullptr;
    const std::string top = inMemory ? std::string(shm) : scratch.path();
    int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdirat(fd, "d", 0755), 0);
        const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int f = openat(fd, "foot.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_EQ(write(f, "0123456789", 10), 10);
    close(f);

    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit few{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
        // On a thread with a small stack, which a walk recursing once per level would
        // overflow long before the foot.
        struct Run {
            std::string top;
            bool ok = false;
        } run{top};
        auto body = [](void* arg) -> void* {
            Run& r = *static_cast<Run*>(arg);
            auto tree = scan(r.top);
            const Node* n = &tree->root();
            int depth = 0;
            while (const Node* d = child(*n, "d")) n = d, ++depth;
            const auto found = core::files(tree->root());
            std::string foot = r.top;
            for (int i = 0; i < levels; ++i) foot += "/d";
            foot += "/foot.bin";
            r.ok = depth == levels && tree->root().total == 10 && found.size() == 1 &&
                   found[0]->path() == foot;
            return nullptr;
        };
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, 256 * 1024);
        pthread_t thread;
        if (pthread_create(&thread, &attr, body, &run) != 0) _exit(3);
        pthread_join(thread, nullptr);
        _exit(run.ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Taken apart from the foot up, each folder's parent reached by "..", so no path
    // grows long and one descriptor is open at a time.
    unlinkat(fd, "foot.bin", 0);
    for (int i = 0; i < levels; ++i) {
        const int parent = openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(parent, 0);
        ASSERT_EQ(unlinkat(parent, "d", AT_REMOVEDIR), 0);
        fd = parent;
    }
    close(fd);
    if (inMemory) rmdir(shm);
}
