// The text index behind validation and comparison: growth past its first size, repeats, and texts it never saw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snapshots/TextIndex.h"

using namespace corvand;

TEST(TextIndex, FindsEveryTextAfterGrowingAndRefusesRepeats) {
    // Paths of one folder differ only near their end, the case a weak hash would crowd together.
    std::vector<std::string> texts;
    for (int i = 0; i < 20'000; ++i) texts.push_back("/home/user/folder/file-" + std::to_string(i));
    texts.push_back("");
    for (const size_t expected : {size_t{0}, size_t{1}, texts.size()}) {
        TextIndex index(expected, [&](uint32_t i) -> std::string_view { return texts[i]; });
        for (size_t i = 0; i < texts.size(); ++i) {
            const auto [number, added] = index.insert(texts[i], static_cast<uint32_t>(i));
            ASSERT_TRUE(added) << i;
            ASSERT_EQ(number, i);
        }
        for (size_t i = 0; i < texts.size(); ++i) {
            ASSERT_EQ(index.find(texts[i]), i) << expected;
            // A repeat keeps the number of the first.
            const auto [number, added] = index.insert(texts[i], 0);
            ASSERT_FALSE(added);
            ASSERT_EQ(number, i);
        }
        for (const char* absent : {"/home/user/folder/file-20000", "/home/user/folder/file-", "x"})
            EXPECT_EQ(index.find(absent), TextIndex<int>::kNone) << absent;
    }
}
