#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QString>

#include "kit/TextHelpers.h"

namespace vellumin {
namespace {

TEST(AbbreviatedPath, ShortensOnlyTheHomeFolderAndWhatIsBelowIt) {
    const std::string home = "/home/ada";
    const struct {
        std::string path;
        std::string expected;
    } cases[] = {
        {"/home/ada", "~"},
        {"/home/ada/", "~/"},
        {"/home/ada/Documents/plan.txt", "~/Documents/plan.txt"},
        {"/home/adam/notes", "/home/adam/notes"},  // a sibling whose name extends the home folder's
        {"/home/ada2", "/home/ada2"},
        {"/var/log/syslog", "/var/log/syslog"},
        {"/home/Ada/x", "/home/Ada/x"},            // no case folding
        {"/home/./ada/x", "/home/./ada/x"},        // no standardising
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(abbreviatedPath(c.path, home), c.expected) << c.path;
    EXPECT_EQ(abbreviatedPath("/home/ada/x", ""), "/home/ada/x");
}

TEST(VisibleText, ShowsControlCharactersAsEscapesOnOneLine) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"", ""},
        {"two\nlines", "two\\nlines"},
        {"\r\n", "\\r\\n"},
        {"tab\there", "tab\\there"},
        {"\x01\x1b[31m\x1f", "\\x01\\x1b[31m\\x1f"},
        {"del\x7f", "del\\x7f"},
        {"next\u0085line", "next\\u0085line"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"csi\u009b", "csi\\u009b"},
        // Printable text outside ASCII stays as it is.
        {"caf\u00e9 \U0001f600 \u00a0\u2424", "caf\u00e9 \U0001f600 \u00a0\u2424"},
        // A backslash is doubled, so an escape spelt in plain ASCII never reads as the character it names.
        {"a\\b", "a\\\\b"},
        {"caf\\xe9", "caf\\\\xe9"},
        {"\\n", "\\\\n"},
        {"\\", "\\\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.in), c.out) << c.in;
}

// Each byte that starts no UTF-8 character is written "\x" and two hex digits, so two names that differ only in such
// bytes never look alike (one replacement sign would stand for both); every well-formed character is kept.
TEST(VisibleText, ShowsEachByteThatIsNotUtf8AsAnEscape) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"caf\xe9", "caf\\xe9"},                          // Latin-1 names
        {"caf\xe8", "caf\\xe8"},
        {"bad\xff\xc2", "bad\\xff\\xc2"},                 // a byte never used, a lead byte at the end
        {"\xe2\x80", "\\xe2\\x80"},                       // a sequence cut short
        {"\xe2\x80z", "\\xe2\\x80z"},
        {"\x80\xbf", "\\x80\\xbf"},                       // continuation bytes alone
        {"\xc0\xaf", "\\xc0\\xaf"},                       // an overlong "/"
        {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},              // overlong in three bytes
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},              // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},     // past U+10FFFF
        {"\xf5", "\\xf5"},
        {"\xc3\xa9\xe9\xc3\xa9", "\xc3\xa9\\xe9\xc3\xa9"},  // é, a stray byte, é
        {"\xf0\x9f\x98\x80\xf0\x9f\x98", "\xf0\x9f\x98\x80\\xf0\\x9f\\x98"}, // a whole emoji, then a cut one
        {"\xef\xbf\xbd", "\xef\xbf\xbd"},               // U+FFFD itself is a character like any other
        {"\xe9\n", "\\xe9\\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(visibleText(c.in), c.out) << c.in;
    // What comes out is UTF-8 the screen shows without a replacement sign: read back, it is what was written.
    for (const auto& c : cases) {
        const std::string shown = visibleText(c.in);
        EXPECT_EQ(QString::fromUtf8(shown).toStdString(), shown) << c.in;
    }
}

// Two names never show alike, whatever bytes they hold: one with a byte that is not UTF-8, one spelling that byte's
// escape in plain ASCII, one with a control character and one spelling its escape.
TEST(VisibleText, NamesThatDifferNeverShowAlike) {
    const std::string names[] = {"caf\xe9", "caf\\xe9", "caf\\\xe9", "caf\\\\xe9", "a\nb", "a\\nb",
                                 "a\\\nb", "tab\t", "tab\\t", "\x1b", "\\x1b", "\u0085", "\\u0085"};
    for (const std::string& a : names) {
        for (const std::string& b : names) {
            if (a != b) {
                EXPECT_NE(visibleText(a), visibleText(b)) << a << " / " << b;
            }
        }
    }
}

TEST(SentenceList, EachItemOneSentenceOnOneLine) {
    const struct {
        std::vector<std::string> items;
        size_t most;
        std::string out;
    } cases[] = {
        {{}, 3, ""},
        {{"a.txt: It changed."}, 3, "a.txt: It changed."},
        {{"a.txt: It changed.", "b: Permission denied"}, 3, "a.txt: It changed. b: Permission denied."},
        {{"one", "two", "three", "four"}, 2, "one. two."},
        {{"Really? ", "", "Done!"}, 3, "Really? Done!"},
        {{"two\nlines: gone"}, 3, "two\\nlines: gone."},
    };
    for (const auto& c : cases) EXPECT_EQ(sentenceList(c.items, c.most), c.out) << c.out;
}

TEST(RelativeDate, UnknownJustNowAndShortRelativeTexts) {
    const double now = 1'700'000'000; // 2023-11-14 22:13:20 UTC
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double date;
        std::string expected;
    } cases[] = {
        {0, "Unknown date"},
        {nan, "Unknown date"},
        {inf, "Unknown date"},
        {now - 59.9, "just now"},
        {now + 30, "just now"},
        {now, "just now"},
        {now - 60, "1 min. ago"},
        {now + 120, "in 2 min."},
        {now - 3 * 3600, "3 hr. ago"},
        {now - 2 * 86400, "2 days ago"},
        {now - 14 * 86400, "2 wk. ago"},
        {now + 3 * 86400, "in 3 days"},
        {now - 400 * 86400.0, "1 yr. ago"},
    };
    for (const auto& c : cases) EXPECT_EQ(relativeDate(c.date, now, "en_US"), c.expected) << std::fixed << c.date - now;
}

TEST(RelativeDate, TakesTheLargestCalendarUnitThatDiffers) {
    const double now = 1'700'000'000;
    // 40 days back crosses a month boundary: the month unit wins over weeks and days.
    EXPECT_EQ(relativeDate(now - 40 * 86400.0, now, "en_US"), "1 mo. ago");
    // The current clock is used when no "now" is given.
    EXPECT_EQ(relativeDate(0.0), "Unknown date");
}

TEST(ItemCount, SingularPluralAndGrouping) {
    const struct {
        int64_t count;
        std::string singular;
        std::optional<std::string> plural;
        std::string expected;
    } cases[] = {
        {1, "item", std::nullopt, "1 item"},
        {0, "item", std::nullopt, "0 items"},
        {-1, "item", std::nullopt, "-1 items"},
        {2, "deleted user archive", std::nullopt, "2 deleted user archives"},
        {1234, "file", std::nullopt, "1,234 files"},
        {1, "copy", std::string("copies"), "1 copy"},
        {0, "copy", std::string("copies"), "0 copies"},
        {3, "copy", std::string("copies"), "3 copies"},
        {-1, "copy", std::string("copies"), "-1 copies"},
    };
    for (const auto& c : cases) {
        const std::optional<std::string_view> plural = c.plural ? std::optional<std::string_view>(*c.plural) : std::nullopt;
        EXPECT_EQ(itemCount(c.count, c.singular, plural, "en"), c.expected);
    }
    EXPECT_EQ(itemCount(1234567, "file", std::nullopt, "de"), "1.234.567 files");
}

} // namespace
} // namespace vellumin
