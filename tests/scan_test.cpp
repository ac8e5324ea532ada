#include "core/node.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <ctime>
#include <dirent.h>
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
    const std::time_t now = std::time(nullptr);
    testing_support::setTimes(f, now + 100000, now + 200000);
    struct stat st {};
    lstat(f.c_str(), &st);
    auto tree = scan(s.path());
    const Node& n = tree->root().children()[0];
    // Only the status-change time, which cannot be set, is not in the future.
    EXPECT_EQ(n.touched, st.st_ctime);
    EXPECT_LE(n.touched, std::time(nullptr));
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
// still count. Root reads everything, so the walk runs as an unprivileged user then.
TEST(Scan, UnreadableFolderIsEmptyAndTheWalkGoesOn) {
    Scratch s;
    chmod(s.path().c_str(), 0755);
    s.file("locked/inside.bin", 50000);
    s.file("open/visible.bin", 7000);
    chmod((s / "locked").c_str(), 0755);
    chmod((s / "open").c_str(), 0755);
    chmod((s / "locked").c_str(), 0);
    auto run = [&] {
        auto tree = scan(s.path());
        const Node* locked = child(tree->root(), "locked");
        const Node* open = child(tree->root(), "open");
        return locked && open && locked->isDir() && locked->local == 0 && locked->total == 0 &&
               locked->children().empty() && open->total == 7000 && tree->root().total == 7000;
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
