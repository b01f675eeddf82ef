// The last use and source of downloads: the recently-used list, times, addresses and the origin attribute.

#include <cerrno>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <gtest/gtest.h>

#include "cleanup/tests/CleanupTesting.h"
#include "common/testing/TempFolder.h"
#include "junk/DownloadUsage.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

// Checks how a last use and a source are worked out for a downloaded file. A bookmark list in XBEL
// is parsed into a map from path to newest time, and downloadUsage takes such a map beside the
// file's own times, so the list test covers what the last test passes by hand. Time and address
// parsing are also tested alone, mostly on input that must give nullopt.
TEST(DownloadUsage, RecentlyUsedList) {
    const RecentUses uses = parseRecentUses(R"(<xbel version="1.0">
  <bookmark href="file:///home/a/Downloads/report%20final.pdf" added="2026-01-02T10:00:00Z"
            modified="2026-01-03T10:00:00.5Z" visited="2026-01-01T00:00:00Z">
    <bookmark:applications><bookmark:application name="x" modified="2030-01-01T00:00:00Z"/></bookmark:applications>
  </bookmark>
  <bookmark href="file:///home/a/a&amp;b.txt" visited="2026-01-02T00:00:00Z"/>
  <bookmark href="file:///home/a/a&amp;b.txt" visited="2026-01-01T00:00:00Z"/>
  <bookmark href="https://example.com/x" added="2026-01-02T10:00:00Z"/>
  <bookmark href="file://otherhost/home/a/remote" added="2026-01-02T10:00:00Z"/>
  <bookmark href="file:///home/a/bad-time" added="2026-13-02T10:00:00Z"/>
  <bookmark href="file:///home/a/bad-entity&nbsp;" added="2026-01-02T10:00:00Z"/>
  <bookmark href="file:///home/a/unclosed)");
    ASSERT_EQ(uses.size(), 2u);
    // The file's own modified time wins, 2026-01-03 10:00:00.5. The 2030 time belongs to the
    // nested application element and must not count.
    EXPECT_DOUBLE_EQ(uses.at("/home/a/Downloads/report final.pdf"), 1767434400.5); // the latest of the three
    EXPECT_DOUBLE_EQ(uses.at("/home/a/a&b.txt"), 1767312000);                      // the latest of both entries
}

TEST(DownloadUsage, TimesAndAddresses) {
    EXPECT_EQ(parseXbelTime("1970-01-01T00:00:10Z"), 10.0);
    // In order: empty, no Z, a space for the T, a letter in the seconds, a fraction without digits
    // before the Z, and hour 24.
    for (const char* bad : {"", "1970-01-01T00:00:10", "1970-01-01 00:00:10Z", "1970-01-01T00:00:1xZ",
                            "1970-01-01T00:00:10.Z0", "1970-01-01T24:00:00Z"})
        EXPECT_EQ(parseXbelTime(bad), std::nullopt) << bad;
    EXPECT_EQ(sourceOfAddress("https://www.example.org/a/b.zip"), "From example.org");
    EXPECT_EQ(sourceOfAddress("https://dl.example.org"), "From dl.example.org");
    EXPECT_EQ(sourceOfAddress("mailto:someone@example.org"), std::nullopt);
    EXPECT_EQ(sourceOfAddress("not an address"), std::nullopt);
}

TEST(DownloadUsage, ModificationRecentListAndOrigin) {
    TempFolder temp{"junk-usage"};
    const std::string file = temp.path("setup.tar");
    put(file, "x");
    // Access and modification time are both set, so the expected 1'000'000 doesn't depend on which
    // one is read.
    const timespec old[2] = {{1'000'000, 0}, {1'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
    EXPECT_EQ(downloadUsage(temp.path("missing"), {}), std::nullopt);
    EXPECT_EQ(downloadUsage(file, {})->lastUsed, 1'000'000);
    EXPECT_EQ(downloadUsage(file, {{file, 2'000'000}})->lastUsed, 2'000'000);
    EXPECT_EQ(downloadUsage(file, {{file, 10}})->lastUsed, 1'000'000); // the later of the two
    EXPECT_EQ(downloadUsage(file, {})->source, std::nullopt);
    const std::string origin = "https://www.example.com/setup.tar";
    // This step comes last because the skip ends the test: the checks above have already run where
    // attributes are unsupported.
    if (::lsetxattr(file.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0)
        GTEST_SKIP() << "no user attributes on this file system";
    EXPECT_EQ(downloadUsage(file, {})->source, "From example.com");
}

} // namespace
