#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "scan/MountTable.h"

using namespace corvand;

namespace {

constexpr const char* kMountInfo =
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "25 27 0:23 / /run/user/1000 rw shared:5 master:2 - tmpfs tmpfs rw\n"
    "30 27 259:2 / /home rw,relatime shared:7 - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
    "31 27 259:2 /@home/ann/photos /srv/My\\040Photos rw - btrfs /dev/nvme0n1p2 rw\n"
    "32 27 0:50 / /mnt/share rw - nfs4 server:/share rw\n"
    "33 27 0:51 / /media/ann/phone rw - fuse.sshfs ann@phone: rw\n"
    "34 27 8:17 / /media/ann/USB rw - vfat /dev/sdb1 rw\n"
    "garbage line\n";

corvand_entry onMount(uint64_t id) {
    corvand_entry e{};
    e.mode = 040755;
    e.flags = CORVAND_ENTRY_MOUNT_ID;
    e.mount_id = id;
    e.device = makedev(254, 0);
    return e;
}

} // namespace

TEST(MountTable, ParsesMountinfoLinesAndDecodesEscapes) {
    const MountTable table = MountTable::parse(kMountInfo);
    ASSERT_EQ(table.mounts().size(), 8u);
    const MountInfo* photos = table.find(31);
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->mountPoint, "/srv/My Photos");
    EXPECT_EQ(photos->root, "/@home/ann/photos");
    EXPECT_EQ(photos->fileSystem, "btrfs");
    EXPECT_EQ(photos->device, makedev(259, 2));
    EXPECT_EQ(table.find(25)->fileSystem, "tmpfs"); // optional fields before "-" are skipped
    EXPECT_EQ(table.find(99), nullptr);
}

TEST(MountTable, WholeComputerScansEnterLocalDisksOnly) {
    const MountTable table = MountTable::parse(kMountInfo);
    using C = ScanBoundary::Crossing;
    const ScanBoundary whole(onMount(27), true, table);
    const ScanBoundary folder(onMount(27), false, table);
    const std::pair<uint64_t, C> cases[] = {
        {27, C::enter}, {30, C::enter}, {31, C::enter}, {21, C::quiet}, {25, C::quiet},
        {32, C::separate}, {33, C::separate}, {34, C::separate}, {77, C::separate},
    };
    for (const auto& [id, crossing] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(whole.crossing(onMount(id)), crossing);
        EXPECT_EQ(folder.crossing(onMount(id)), id == 27 ? C::enter : C::separate);
    }
    // The btrfs file system is entered through two mounts: its folders may be met twice.
    EXPECT_TRUE(whole.mayRepeat(onMount(30)));
    EXPECT_TRUE(whole.mayRepeat(onMount(31)));
    EXPECT_FALSE(whole.mayRepeat(onMount(27)));
    EXPECT_FALSE(folder.mayRepeat(onMount(30)));

    // Without mount ids the device decides.
    corvand_entry other = onMount(27);
    other.flags = 0;
    EXPECT_EQ(folder.crossing(other), C::enter);
    other.device = makedev(8, 1);
    EXPECT_EQ(folder.crossing(other), C::separate);
}

TEST(MountTable, KindsOfFileSystems) {
    EXPECT_EQ(MountTable::kindOf("xfs"), MountKind::localDisk);
    EXPECT_EQ(MountTable::kindOf("bcachefs"), MountKind::localDisk);
    EXPECT_EQ(MountTable::kindOf("overlay"), MountKind::pseudo);
    EXPECT_EQ(MountTable::kindOf("squashfs"), MountKind::pseudo);
    EXPECT_EQ(MountTable::kindOf("cgroup2"), MountKind::pseudo);
    EXPECT_EQ(MountTable::kindOf("cifs"), MountKind::other);
    EXPECT_EQ(MountTable::kindOf("fuse"), MountKind::other);
    EXPECT_EQ(MountTable::kindOf("ext"), MountKind::other);
}
