/*
 * Pins the exact text that byte counts, whole numbers and shares become in a named locale. Every
 * call passes its locale explicitly, and the tables stream the failing input into the message, so
 * a broken row can be told from its neighbours.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "common/Format.h"
#include "common/FormatPercent.h"

using corvand::formatBytes;

struct BytesCase {
    int64_t bytes;
    const char* text;
};

// Units step by 1,000, not 1,024, and the large values show three significant digits: 1,234,567
// gives 1.23 MB. The unit is settled before rounding, so 999,999 is 999.999 KB and rounds to 1,000
// KB instead of moving up to 1 MB. The lowest int64_t is included because its magnitude doesn't
// fit in an int64_t.
TEST(FormatBytes, EnglishTable) {
    const BytesCase cases[] = {
        {0, "0 B"},
        {1, "1 B"},
        {999, "999 B"},
        {1'000, "1 KB"},
        {1'500, "1.5 KB"},
        {1'234, "1.23 KB"},
        {1'234'567, "1.23 MB"},
        {-1'500, "-1.5 KB"},
        {999'999, "1,000 KB"},
        {std::numeric_limits<int64_t>::max(), "9.22 EB"},
        {std::numeric_limits<int64_t>::min(), "-9.22 EB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes, "en_US"), c.text) << c.bytes;
}

TEST(FormatBytes, UsesTheLocaleSeparators) {
    EXPECT_EQ(formatBytes(1'500, "de_DE"), "1,5 KB");
    EXPECT_EQ(formatBytes(999'999, "de_DE"), "1.000 KB");
}

TEST(FormatInteger, GroupsDigits) {
    EXPECT_EQ(corvand::formatInteger(1'234'567, "en_US"), "1,234,567");
    EXPECT_EQ(corvand::formatInteger(-5, "en_US"), "-5");
}

TEST(FormatInteger, ThePosixLocaleStillGroups) {
    EXPECT_EQ(corvand::formatInteger(1'234'567, "en_US_POSIX"), "1,234,567");
    EXPECT_EQ(formatBytes(999'999, "en_US_POSIX"), "1,000 KB");
}

// Rounding is to the nearest whole percent, so 0.754 gives 75 and 0.755 gives 76. The sign's place
// and spacing follow the locale, and NaN reads as 0%.
TEST(FormatPercent, WholePercentagesInTheLocalesForm) {
    const struct {
        double share;
        const char* locale;
        const char* expected;
    } cases[] = {
        {0.75, "en_US", "75%"},
        {0.754, "en_US", "75%"},
        {0.755, "en_US", "76%"},
        {0, "en_US", "0%"},
        {1, "en_US", "100%"},
        {0.75, "fr_FR", "75\u00a0%"},
        {0.75, "tr_TR", "%75"},
        {std::numeric_limits<double>::quiet_NaN(), "en_US", "0%"},
    };
    for (const auto& c : cases) EXPECT_EQ(corvand::formatPercent(c.share, c.locale), c.expected) << c.locale << " " << c.share;
}
