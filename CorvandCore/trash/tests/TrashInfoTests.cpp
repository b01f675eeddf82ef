// The .trashinfo record: percent-encoding of any byte string, the local deletion date, and the parser.

#include <cstdlib>
#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "scan/MountTable.h"
#include "trash/TrashFolder.h"
#include "trash/TrashInfo.h"

using namespace corvand;

namespace {

TEST(TrashInfo, EncodesEveryByteStringAndDecodesItBack) {
    // The source literal mixes a two-byte UTF-8 letter, a lone 0xFF that is not valid UTF-8, and a
    // newline, so the codec has to work byte by byte. Slashes stay plain because they separate
    // components.
    const std::string path = std::string("/home/ann/a b%c/ü\xff\n#[x].txt");
    const std::string encoded = percentEncodePath(path);
    EXPECT_EQ(encoded, "/home/ann/a%20b%25c/%C3%BC%FF%0A%23%5Bx%5D.txt");
    EXPECT_EQ(percentDecodePath(encoded), path);
    // A cut-off escape, non-hex digits and an encoded NUL each reject the whole string instead of
    // giving a partial path.
    EXPECT_EQ(percentDecodePath("%4"), std::nullopt);
    EXPECT_EQ(percentDecodePath("%zz"), std::nullopt);
    EXPECT_EQ(percentDecodePath("a%00b"), std::nullopt);
}

TEST(TrashInfo, WritesTheDesktopFormInLocalTime) {
    // POSIX zone strings count westward, so "UTC-2" lies two hours east of UTC: 08:00 UTC is
    // expected as 10:00.
    setenv("TZ", "UTC-2", 1);
    tzset();
    EXPECT_EQ(trashDeletionDate(1'800'000'000), "2027-01-15T10:00:00");
    // Clearing TZ is not enough; tzset() must run again so later tests in this process don't
    // inherit the zone.
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(trashInfoText("/a b", "2027-01-15T08:00:00"),
              "[Trash Info]\nPath=/a%20b\nDeletionDate=2027-01-15T08:00:00\n");
}

TEST(TrashInfo, ParsesOnlyWellFormedRecords) {
    EXPECT_EQ(parseTrashInfo("[Trash Info]\nPath=/a%20b\nDeletionDate=2027-01-15T08:00:00\n"),
              (TrashInfo{"/a b", "2027-01-15T08:00:00"}));
    // Comments and blank lines before the header, CRLF endings and either key order are accepted.
    // The first Path wins, and a later group cannot replace it. The date text isn't checked here.
    EXPECT_EQ(parseTrashInfo("# c\n\n[Trash Info]\r\nDeletionDate=d\r\nPath=rel/x\r\nPath=/other\r\n[X]\nPath=/y\n"),
              (TrashInfo{"rel/x", "d"}));
    // From here on, a single defect voids the record: a key before the header, another group
    // first, a missing date, an empty or undecodable path, or a line without "=".
    EXPECT_EQ(parseTrashInfo("Path=/a\n[Trash Info]\nDeletionDate=d\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo("[Other]\n[Trash Info]\nPath=/a\nDeletionDate=d\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo("[Trash Info]\nPath=/a\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo("[Trash Info]\nPath=\nDeletionDate=d\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo("[Trash Info]\nPath=%G0\nDeletionDate=d\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo("[Trash Info]\ngarbage\n"), std::nullopt);
    EXPECT_EQ(parseTrashInfo(""), std::nullopt);
}

TEST(TrashFolder, MountsAreMatchedByWholeComponentsAndNetworkStorageIsNamed) {
    const MountTable table = MountTable::parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                               "2 1 8:2 / /media/ann/usb rw - vfat /dev/sdb1 rw\n"
                                               "3 1 0:50 / /media/ann/usb2 rw - fuse.sshfs host: rw\n"
                                               "4 2 8:3 / /media/ann/usb rw - exfat /dev/sdc1 rw\n");
    // Mounts 2 and 4 share one mount point; the later one covers the earlier, so exfat is the
    // answer.
    EXPECT_EQ(mountHolding(table, "/media/ann/usb/x")->fileSystem, "exfat");
    EXPECT_EQ(mountHolding(table, "/media/ann/usb2/x")->fileSystem, "fuse.sshfs");
    // "usbx" begins with the text "usb" but is a different component, so only the root mount holds
    // it.
    EXPECT_EQ(mountHolding(table, "/media/ann/usbx")->fileSystem, "ext4");
    EXPECT_TRUE(isNetworkOrFuse("fuse.sshfs"));
    EXPECT_TRUE(isNetworkOrFuse("nfs4"));
    EXPECT_TRUE(isNetworkOrFuse("cifs"));
    // fuseblk is FUSE on top of a local block device, so it must not be grouped with the other
    // fuse types.
    EXPECT_FALSE(isNetworkOrFuse("fuseblk"));
    EXPECT_FALSE(isNetworkOrFuse("ext4"));
    EXPECT_FALSE(isNetworkOrFuse("tmpfs"));
}

} // namespace
