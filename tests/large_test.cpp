// SPDX-License-Identifier: GPL-3.0-or-later
// The large-file finder and its move to the Trash, on real scratch files. Large
// files get their blocks from fallocate, so nothing writes hundreds of megabytes.
#include "core/node.h"
#include "core/refusal.h"
#include "large/bigfile.h"
#include "platform/fake.h"
#include "tests/support/scratch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sys/stat.h>

using large::BigFile;
using testing_support::present;
using testing_support::Scratch;

namespace {

// Decimal megabytes: 110 * MB is 110,000,000 bytes, not 110 times 2^20. The 64-bit type also makes
// each product a 64-bit calculation.
constexpr int64_t MB = 1000 * 1000;

// Measures what a file really occupies. st_blocks counts units of 512 bytes whatever the file
// system's own block size is, so st_blksize must not be used here. lstat measures a link itself
// and not its target, and a failed call leaves the zeroed struct, giving 0.
int64_t localBytes(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return int64_t(st.st_blocks) * 512;
}

std::vector<std::string> urls(const std::vector<BigFile>& found) {
    std::vector<std::string> out;
    for (const BigFile& f : found) out.push_back(f.url);
    return out;
}

} // namespace

TEST(Find, ThresholdIsOnLocalBytes) {
    Scratch s;
    struct stat st {};
    stat(s.path().c_str(), &st);
    const int64_t block = st.st_blksize;
    // The two sizes closest to the threshold that whole blocks can have.
    const int64_t below = (BigFile::minimum - 1) / block * block;
    // Both sizes are the minimum rounded to whole blocks, one down and one up. If the minimum were
    // 100,000,000 and a block 4096, below would be 24414 blocks (99,999,744) and atLeast 24415
    // blocks (100,003,840). The -1 in below matters when the minimum is itself a multiple of the
    // block: without it both sizes would be equal.
    const int64_t atLeast = (BigFile::minimum + block - 1) / block * block;
    const std::string small = s.allocated("below.bin", below);
    const std::string big = s.allocated("at-least.bin", atLeast);
    // Checks the fixture before the finder: the file system decides how many blocks a file gets,
    // and a wrong count here would make the result below meaningless.
    ASSERT_LT(localBytes(small), BigFile::minimum);
    ASSERT_GE(localBytes(big), BigFile::minimum);
    s.sparse("sparse.iso", 300 * MB); // long, but no bytes on this machine
    s.allocated("two-halves/one", 60 * MB);
    s.allocated("two-halves/two", 60 * MB); // the folder passes, neither file does
    platform::FakeSystem sys;
    const auto found = BigFile::find(sys, std::vector<std::string>{s.path()});
    // An assertion that stops the test, because the lines after it index found[0].
    ASSERT_EQ(urls(found), std::vector<std::string>{big});
    EXPECT_EQ(found[0].size, localBytes(big));
    EXPECT_FALSE(found[0].synced);
}

// The expected order follows from the sizes: 140 MB (the two clips together), 130, 120, 110 and
// 105. Everything absent from that list must have been skipped, although each skipped payload has
// 150 MB and would otherwise come first.
TEST(Find, SkipSetHiddenFoldersAndPackages) {
    Scratch s;
    const std::string downloads = s.dir("Downloads");
    const std::string movies = s.dir("Movies");
    s.allocated("Downloads/Tool.app/Contents/MacOS/tool", 150 * MB);
    // The capitals check that the extension is compared without regard to case.
    s.allocated("Downloads/Loud.APP/payload", 150 * MB);
    s.allocated("Downloads/Disk.sparsebundle/bands/0", 150 * MB);
    s.allocated("Movies/Photos Library.photoslibrary/originals/a.heic", 150 * MB);
    // Neither clip reaches the threshold alone, so this entry can appear only if the package is
    // measured as one item of 140 MB.
    s.allocated("Movies/Show.imovielibrary/clip1.mov", 70 * MB);
    s.allocated("Movies/Show.imovielibrary/clip2.mov", 70 * MB);
    // An extension with no meaning of its own: the folder is reported as one item, and what sets
    // it apart from Project.final below is Contents/Info.plist. Project.final merely has a dot in
    // its name, so the file inside it is the finding.
    s.file("Movies/Bundle.weird/Contents/Info.plist", 100);
    s.allocated("Movies/Bundle.weird/Contents/data", 120 * MB);
    const std::string final = s.allocated("Movies/Project.final/render.mov", 130 * MB);
    // A hidden folder is not entered, while the hidden file on the next line is still a finding.
    s.allocated("Downloads/.cache/blob", 150 * MB);
    const std::string hiddenFile = s.allocated("Downloads/.backup", 110 * MB);
    const std::string nested = s.allocated("Downloads/plain/deeper/disk.img", 105 * MB);
    platform::FakeSystem sys;
    const auto found = BigFile::find(sys, std::vector<std::string>{downloads, movies});
    EXPECT_EQ(urls(found),
              (std::vector<std::string>{s / "Movies/Show.imovielibrary", final,
                                        s / "Movies/Bundle.weird", hiddenFile, nested}));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found[0].size, localBytes(s / "Movies/Show.imovielibrary/clip1.mov") +
                                 localBytes(s / "Movies/Show.imovielibrary/clip2.mov"));
}

// The 130 MB file comes first. The other four tie at 110 MB and keep the order they were found in:
// y because r2 is given first, then the two files of "same", then x. The missing folder between
// the roots must neither fail the search nor stop it before r1.
TEST(Find, LargestFirstEqualSizesInFoundOrder) {
    Scratch s;
    const std::string r1 = s.dir("r1");
    const std::string r2 = s.dir("r2");
    const std::string x = s.allocated("r1/x.bin", 110 * MB);
    const std::string y = s.allocated("r2/y.bin", 110 * MB);
    const std::string z = s.allocated("r2/z.bin", 130 * MB);
    s.allocated("r1/same/p.bin", 110 * MB);
    s.allocated("r1/same/q.bin", 110 * MB);
    platform::FakeSystem sys;
    // In one folder, equal sizes keep the tree's order; the folder "same" (220 MB)
    // comes before x in r1.
    const auto tree = core::scan(s / "r1/same");
    // The order of two equal siblings is read from a scan and not assumed to be alphabetical, so
    // the test states only that the finder keeps the tree's order.
    const std::string first = tree->root().children()[0].path();
    const std::string second = tree->root().children()[1].path();
    ASSERT_EQ(core::scan(r1)->root().children()[0].name(), "same");
    const auto found = BigFile::find(sys, std::vector<std::string>{r2, s / "missing", r1});
    const std::vector<std::string> want{z, y, first, second, x};
    EXPECT_EQ(urls(found), want);
}

namespace {

// Scripted dates and recently-used entries over the real files.
class DatedSystem : public platform::FakeSystem {
public:
    // Both overrides ignore the path, so every file gets the same dates. That suits a test with a
    // single file; an empty optional means that the date is not known.
    platform::ItemDates dates(const std::string&) override { return given; }
    std::optional<std::time_t> lastUsedDate(const std::string&) override { return recent; }
    platform::ItemDates given;
    std::optional<std::time_t> recent;
};

} // namespace

TEST(Find, LastUseIsTheLatestKnownDateOrNow) {
    Scratch s;
    s.allocated("movie.mov", 110 * MB);
    struct Case {
        std::optional<std::time_t> modified, added, recent;
        std::optional<std::time_t> want; // absent: the time of the search
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {1000, 2000, 1500, 2000},
        {3000, 2000, std::nullopt, 3000},
        {1000, std::nullopt, 5000, 5000},
        {std::nullopt, std::nullopt, 4000, 4000},
    };
    for (const Case& c : cases) {
        DatedSystem sys;
        // Filled by position: the modification date first, then the date added.
        sys.given = {c.modified, c.added};
        sys.recent = c.recent;
        // The search reads the clock itself when no date is known, so its value is bracketed by
        // two readings. The bounds are inclusive because all three may fall in the same second.
        const std::time_t before = std::time(nullptr);
        const auto found = BigFile::find(sys, std::vector<std::string>{s.path()});
        const std::time_t after = std::time(nullptr);
        ASSERT_EQ(found.size(), 1u);
        if (c.want) {
            EXPECT_EQ(found[0].used, *c.want);
        } else {
            EXPECT_GE(found[0].used, before);
            EXPECT_LE(found[0].used, after);
        }
    }
    // On the host, a fresh file's last use is its status change.
    platform::FakeSystem host;
    // This system has no scripted dates, so the expected value comes from the file's own status.
    struct stat st {};
    lstat((s / "movie.mov").c_str(), &st);
    EXPECT_EQ(BigFile::find(host, std::vector<std::string>{s.path()})[0].used,
              std::max(st.st_mtime, st.st_ctime));
}

// Findings that sync with iCloud are marked and never go to the Trash: ubiquitous
// items, and a folder reached through a link into iCloud Drive's storage.
TEST(Trash, ICloudItemsAreRefused) {
    Scratch s;
    const std::string ubiquitous = s.allocated("Downloads/Keynote.mov", 120 * MB);
    const std::string cloudDocs = s.dir("Library/Mobile Documents/com~apple~CloudDocs/Documents");
    const std::string synced =
        s.allocated("Library/Mobile Documents/com~apple~CloudDocs/Documents/Archive.zip", 110 * MB);
    s.link("Documents", cloudDocs);
    platform::FakeSystem sys;
    sys.ubiquitous.insert(ubiquitous);
    const auto found =
        BigFile::find(sys, std::vector<std::string>{s / "Downloads", s / "Documents"});
    ASSERT_EQ(urls(found), (std::vector<std::string>{ubiquitous, s / "Documents/Archive.zip"}));
    // Iterates over copies, because found is const and the flag is changed below.
    for (BigFile f : found) {
        EXPECT_TRUE(f.synced) << f.url;
        f.synced = false; // the test is made again at the time of the move
        auto r = f.trash(sys);
        ASSERT_FALSE(r);
        ASSERT_FALSE(r);
        EXPECT_TRUE(core::isRefusal(r.error()));
        EXPECT_EQ(r.error().description,
                  "This file syncs with iCloud, so Roomwell does not throw it away.");
    }
    EXPECT_TRUE(present(ubiquitous));
    // The finding carries the path through the link, while this is the real path behind it.
    EXPECT_TRUE(present(synced));
    // The argument selects the Greek text; the loop above compared the English one.
    EXPECT_EQ(large::syncsWithICloud(true),
              "Αυτό το αρχείο συγχρονίζεται με iCloud, οπότε το Roomwell δεν το πετάει.");
}

TEST(Trash, ALocalFindingMovesToTheTrash) {
    Scratch s;
    const std::string file = s.allocated("Downloads/Big Movie.mov", 110 * MB);
    platform::FakeSystem sys;
    const auto found = BigFile::find(sys, std::vector<std::string>{s / "Downloads"});
    ASSERT_EQ(found.size(), 1u);
    auto r = found[0].trash(sys);
    ASSERT_TRUE(r) << r.error().description;
    EXPECT_EQ(r.value(), sys.trashFolder() + "/Big Movie.mov");
    EXPECT_FALSE(present(file));
    // The moved file still has the size that the search reported, so its allocated blocks came
    // along.
    EXPECT_EQ(localBytes(r.value()), found[0].size);
    EXPECT_EQ(sys.trashOrigin(r.value()), std::optional<std::string>(file));
    // Gone since the search: the system's error, not a refusal, and nothing moves.
    auto again = found[0].trash(sys);
    ASSERT_FALSE(again);
    ASSERT_FALSE(again);
    EXPECT_FALSE(core::isRefusal(again.error()));
    // The failed second attempt must leave the copy already in the Trash alone.
    EXPECT_TRUE(present(r.value()));
}
