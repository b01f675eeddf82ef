#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "summary/Shortlist.h"

using namespace corvand;

TEST(Shortlist, KeepsExactlyTheBestWhateverTheSplit) {
    std::mt19937 random(3);
    for (int64_t limit : {1, 2, 5, 17}) {
        std::vector<RankedOrdinal> all;
        for (int32_t k = 0; k < 700; ++k) all.push_back({static_cast<int64_t>(random() % 40), k}); // many ties
        std::vector<RankedOrdinal> expected = all;
        std::sort(expected.begin(), expected.end(), LargerFirst{});
        expected.resize(static_cast<size_t>(limit));

        std::shuffle(all.begin(), all.end(), random);
        OrdinalShortlist single(limit);
        for (const auto& x : all) single.insert(x);
        EXPECT_LE(single.items().size(), 4 * static_cast<size_t>(limit));
        EXPECT_EQ(single.finish(), expected) << limit;

        // Split into three shortlists, merged in order: the same best elements.
        OrdinalShortlist parts[3] = {OrdinalShortlist(limit), OrdinalShortlist(limit), OrdinalShortlist(limit)};
        for (size_t i = 0; i < all.size(); ++i) parts[i % 3].insert(all[i]);
        OrdinalShortlist merged(limit);
        for (const auto& part : parts) merged.merge(part);
        EXPECT_EQ(merged.finish(), expected) << limit;
    }
}

TEST(Shortlist, CutOffAndLimitFloor) {
    OrdinalShortlist list(0); // counts as 1
    EXPECT_EQ(list.limit(), 1u);
    for (int32_t k = 0; k < 4; ++k) list.insert({10, k});
    // The fourth insertion reached 4 × limit: cut to the best one, which becomes the cut-off.
    ASSERT_TRUE(list.last().has_value());
    EXPECT_EQ(*list.last(), (RankedOrdinal{10, 0}));
    list.insert({10, 9}); // equal bytes, later ordinal: not ahead of the cut-off, dropped
    list.insert({11, 8});
    EXPECT_EQ(list.finish(), (std::vector<RankedOrdinal>{{11, 8}}));
}
