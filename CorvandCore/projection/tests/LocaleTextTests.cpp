#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "projection/LocaleText.h"

using namespace corvand;

TEST(TextQuery, Containment) {
    struct Case {
        const char* query;
        const char* text;
        bool contains;
    };
    const Case cases[] = {
        {"report", "Q3 Report.pdf", true},
        {"REP", "q3 report", true},
        {"report", "repo", false},
        {"", "anything", true},
        {"caf\xc3\xa9", "CAFE.txt", true},                 // query with an accent, plain text
        {"cafe", "Caf\xc3\xa9.txt", true},                 // plain query, precomposed é
        {"cafe", "Cafe\xcc\x81.txt", true},                // plain query, e + combining acute
        {"CAF\xc3\x89", "my caf\xc3\xa9", true},
        {"cafe", "caff\xc3\xa8", false},
        {"\xc3\xbc" "ber", "UBER.md", true},                // über
        {"na\xc3\xafve", "naive", true},
        {"x", "\xff\xfe", false},                           // invalid UTF-8 never matches by accident
    };
    for (const Case& c : cases) EXPECT_EQ(TextQuery(c.query).contains(c.text), c.contains) << c.query << " in " << c.text;
    EXPECT_TRUE(TextQuery("report").ascii());
    EXPECT_FALSE(TextQuery("caf\xc3\xa9").ascii());
}

TEST(NameOrder, NaturalAndLocaleAware) {
    EXPECT_LT(compareNames("file9", "file10"), 0);
    EXPECT_GT(compareNames("file10", "file9"), 0);
    EXPECT_LT(compareNames("apple", "Banana"), 0); // case does not split the alphabet
    EXPECT_LT(compareNames("\xc3\xa9t\xc3\xa9", "ezra"), 0); // été sorts with e, not after z
    EXPECT_EQ(compareNames("same", "same"), 0);
    EXPECT_EQ(compareNames("a", "A"), 0); // case never decides: the caller breaks the tie
    EXPECT_EQ(compareNames("ReadMe", "README"), 0);
    EXPECT_NE(compareNames("e", "\xc3\xa9"), 0); // accents still do

    // Sort keys order exactly as the comparison does.
    const std::vector<std::string> names = {"file10", "file9", "File9", "apple", "Banana", "\xc3\xa9t\xc3\xa9", "ezra",
                                            "x2y", "x10y", "", "a b", "ab", "\xff"};
    for (const auto& a : names)
        for (const auto& b : names) {
            const int direct = compareNames(a, b);
            const std::string ka = nameSortKey(a), kb = nameSortKey(b);
            const int viaKeys = ka < kb ? -1 : (ka == kb ? 0 : 1);
            EXPECT_EQ((direct > 0) - (direct < 0), viaKeys) << a << " vs " << b;
        }
}
