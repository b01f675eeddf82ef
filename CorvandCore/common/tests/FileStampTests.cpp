/*
 * Checks a file's stamp in three ways: equality with its hash and identity text, the trip through
 * JSON and back, and reading from disk. Only the last test touches the file system; the others
 * build stamps in memory or from literal text.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/FileStamp.h"

using namespace corvand;
namespace fs = std::filesystem;

TEST(FileStamp, ZeroSignsAreEqualAndHashAlikeNaNIsNot) {
    FileStamp a{.device = 1, .inode = 2, .size = 3, .modified = 0.0, .changed = 5, .links = 1};
    FileStamp b = a;
    // 0.0 == -0.0 although their bits differ, so a hash over the raw bits would give equal stamps
    // different hashes.
    b.modified = -0.0;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
    FileStamp n = a;
    n.modified = std::nan("");
    EXPECT_FALSE(n == n);
}

TEST(FileStamp, IdentityIsDeviceColonInode) {
    FileStamp s{.device = 5, .inode = 42};
    EXPECT_EQ(s.identity(), "5:42");
}

TEST(FileStamp, JsonRoundTripKeepsLow32BitsOfDevice) {
    // The device is 2^32 + 7, so its low 32 bits are 7. The inode is 2^64 - 1, which neither a
    // double nor a signed 64-bit integer can hold exactly.
    FileStamp s{.device = 0x1'0000'0007ull, .inode = 18446744073709551615ull, .size = -4, .modified = 1700000000.25,
                .changed = 1.5, .links = 3};
    const auto back = FileStamp::fromJson(s.toJson());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->device, 7u);
    EXPECT_EQ(back->inode, s.inode);
    EXPECT_EQ(back->size, -4);
    // A quarter is exact in binary, so plain equality works here.
    EXPECT_EQ(back->modified, 1700000000.25);
    EXPECT_EQ(back->links, 3u);
}

TEST(FileStamp, JsonOfAStampReadFromJsonReadsBackTheSame) {
    const char* saved[] = {
        // A time that reads as 2^64 once wrote plain digits no 64-bit reader takes (found by fuzzing).
        R"({"device":15,"size":-483,"inode":11,"modified":18446744073709551149,"changed":41e-0,"links":0})",
        R"({"device":1,"inode":2,"size":3,"modified":-9223372036854775808.0,"changed":-1e300,"links":6})",
    };
    for (const char* text : saved) {
        const auto stamp = FileStamp::fromJson(text);
        ASSERT_TRUE(stamp) << text;
        // Compares stamps, not text: the written form may differ from the saved one as long as it
        // reads back to the same values.
        EXPECT_EQ(FileStamp::fromJson(stamp->toJson()), stamp) << stamp->toJson();
    }
}

TEST(FileStamp, JsonNeedsAllSixKeysAndIgnoresOthers) {
    EXPECT_TRUE(FileStamp::fromJson(
        R"({"device":1,"inode":2,"size":3,"modified":4,"changed":5.5,"links":6,"extra":"x"})"));
    // In turn: no device, no links, a device in quotes, a negative device, an array instead of an
    // object, and text that is not JSON.
    const char* broken[] = {
        R"({"inode":2,"size":3,"modified":4,"changed":5,"links":6})",
        R"({"device":1,"inode":2,"size":3,"modified":4,"changed":5})",
        R"({"device":"1","inode":2,"size":3,"modified":4,"changed":5,"links":6})",
        R"({"device":-1,"inode":2,"size":3,"modified":4,"changed":5,"links":6})",
        R"([1,2,3])",
        "not json",
    };
    for (const char* text : broken) EXPECT_FALSE(FileStamp::fromJson(text)) << text;
}

TEST(FileStamp, ReadDescribesALinkItselfAndNothingForMissing) {
    const fs::path dir = fs::temp_directory_path() / ("stamp-" + std::to_string(getpid()));
    fs::create_directories(dir);
    { std::ofstream(dir / "target") << "hello"; }
    fs::create_symlink(dir / "target", dir / "link");
    const auto target = FileStamp::read((dir / "target").string());
    const auto link = FileStamp::read((dir / "link").string());
    ASSERT_TRUE(target && link);
    EXPECT_EQ(target->size, 5);
    // Had the link been followed, both stamps would carry the target's inode.
    EXPECT_NE(target->inode, link->inode);
    EXPECT_FALSE(FileStamp::read((dir / "missing").string()));
    fs::remove_all(dir);
}
