// SPDX-License-Identifier: GPL-3.0-or-later
// The table of watches one walk claimed, with their paths: claims kept through its
// growth, released claims taken again.
#include "platform/watch_claims.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

std::string pathOf(int wd) {
    return "/top/" + std::string(size_t(wd % 7), 'x') + "/folder" + std::to_string(wd);
}

TEST(WatchClaims, EachWatchKeepsTheFirstPathItWasClaimedUnderThroughGrowth) {
    platform::WatchClaims claims;
    EXPECT_FALSE(claims.find(1));
    // Far more than the first table holds, at watch numbers spread as a long-lived
    // descriptor hands them out, so that some share a slot's neighbourhood; every
    // third released later, leaving erased slots on the way to others.
    std::mt19937 random(28);
    std::uniform_int_distribution<int> number(1, 2147483647);
    std::set<int> seen;
    std::vector<int> wds;
    while (wds.size() < 5000)
        if (const int wd = number(random); seen.insert(wd).second) wds.push_back(wd);
    auto claim = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) ASSERT_FALSE(claims.add(wds[i], pathOf(wds[i])));
    };
    auto release = [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            if (i % 3 == 2) claims.erase(wds[i]);
    };
    claim(0, 3000);
    release(0, 3000);
    claim(3000, 3500); // into the erased slots
    release(3000, 3500);
    claim(3500, wds.size()); // and through growth
    release(3500, wds.size());
    for (size_t i = 0; i < wds.size(); ++i) {
        const int wd = wds[i];
        const auto found = claims.find(wd);
        if (i % 3 == 2) {
            EXPECT_FALSE(found) << wd;
            continue;
        }
        ASSERT_TRUE(found) << wd;
        EXPECT_EQ(*found, pathOf(wd));
        // Claimed again under another path: the first one is told, and kept.
        EXPECT_EQ(claims.add(wd, "/elsewhere"), pathOf(wd));
    }
    // A released watch is claimed afresh, under its new path.
    EXPECT_FALSE(claims.add(wds[2], "/moved/here"));
    EXPECT_EQ(claims.find(wds[2]), "/moved/here");
    EXPECT_EQ(claims.find(wds[3]), pathOf(wds[3]));
}

} // namespace
