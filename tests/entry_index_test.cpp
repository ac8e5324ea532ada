// SPDX-License-Identifier: GPL-3.0-or-later
// The event stream's index of entries (watch, name) -> inode, against a plain map
// over long runs of puts and takes that grow the table, empty it again and pack its
// arena; and the sweep that keeps only what it is told to.
#include "platform/entry_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using platform::EntryIndex;

namespace {

using Key = std::pair<int, std::string>;
using Model = std::map<Key, EntryIndex::Entry>;

void expectSame(const EntryIndex& index, const Model& model, const std::vector<Key>& probes) {
    ASSERT_EQ(index.size(), model.size());
    for (const Key& k : probes) {
        const auto got = index.find(k.first, k.second);
        const auto want = model.find(k);
        ASSERT_EQ(got.has_value(), want != model.end()) << k.first << " " << k.second;
        if (got) {
            EXPECT_EQ(got->ino, want->second.ino);
            EXPECT_EQ(got->dir, want->second.dir);
        }
    }
}

} // namespace

TEST(EntryIndex, MatchesAMapThroughGrowthDeletionsAndPacking) {
    struct Run {
        const char* name;
        int watches;    // names are spread over this many watches
        int names;      // distinct names per watch
        int operations; // random puts and takes
        int takeShare;  // in 100
    };
    const Run runs[] = {
        {"one folder, many names", 1, 30000, 120000, 40},
        {"many folders, the same few names", 5000, 8, 120000, 50},
        {"filled, then emptied", 50, 2000, 200000, 70},
    };
    for (const Run& run : runs) {
        SCOPED_TRACE(run.name);
        std::mt19937 rng(7);
        EntryIndex index;
        Model model;
        std::vector<Key> probes;
        auto key = [&] {
            const int wd = int(rng() % unsigned(run.watches)) + 1;
            // Names of every length an entry may have, long ones too.
            const unsigned n = rng() % unsigned(run.names);
            std::string name = "n" + std::to_string(n);
            if (n % 97 == 0) name += std::string(200, char('a' + n % 26));
            return Key{wd, name};
        };
        for (int i = 0; i < run.operations; ++i) {
            const Key k = key();
            if (int(rng() % 100) < run.takeShare) {
                const auto got = index.take(k.first, k.second);
                const auto want = model.find(k);
                ASSERT_EQ(got.has_value(), want != model.end());
                if (got) {
                    EXPECT_EQ(got->ino, want->second.ino);
                    model.erase(want);
                }
            } else {
                const EntryIndex::Entry e{rng(), rng() % 2 == 0};
                EXPECT_EQ(index.put(k.first, k.second, e.ino, e.dir), !model.count(k));
                model[k] = e;
            }
            if (i % 1000 == 0) probes.push_back(k);
        }
        for (const auto& [k, e] : model) probes.push_back(k);
        expectSame(index, model, probes);
        // Every entry taken: the index is empty and holds nothing.
        for (const auto& [k, e] : model) ASSERT_TRUE(index.take(k.first, k.second));
        model.clear();
        expectSame(index, model, probes);
    }
}

TEST(EntryIndex, RebuildKeepsWhatItIsToldAndClearsTheMarks) {
    EntryIndex index;
    for (int wd = 1; wd <= 3; ++wd)
        for (int i = 0; i < 2000; ++i)
            index.put(wd, "f" + std::to_string(i), uint64_t(wd * 100000 + i), i % 3 == 0);
    EXPECT_TRUE(index.mark(2, "f7"));
    EXPECT_FALSE(index.mark(2, "nothing"));
    std::vector<std::string> seen;
    index.rebuild([&](int wd, std::string_view name, EntryIndex::Entry, bool marked) {
        if (marked) seen.emplace_back(name);
        return wd != 1; // the first folder went
    });
    EXPECT_EQ(seen, std::vector<std::string>{"f7"});
    EXPECT_EQ(index.size(), 4000u);
    EXPECT_FALSE(index.find(1, "f5"));
    ASSERT_TRUE(index.find(3, "f1999"));
    EXPECT_EQ(index.find(3, "f1999")->ino, 301999u);
    EXPECT_TRUE(index.find(3, "f3")->dir);
    EXPECT_FALSE(index.find(3, "f4")->dir);
    // The marks went with the rebuild.
    index.rebuild([&](int, std::string_view, EntryIndex::Entry, bool marked) {
        EXPECT_FALSE(marked);
        return true;
    });
    // Names the system cannot have are refused.
    EXPECT_FALSE(index.put(1, "", 1, false));
    EXPECT_FALSE(index.put(1, std::string(256, 'x'), 1, false));
    EXPECT_EQ(index.size(), 4000u);
}
