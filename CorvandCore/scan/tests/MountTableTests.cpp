/*
 * Checks how mountinfo text becomes a table of mounts, and how a scan boundary built on that table
 * decides which mounts a walk enters. Three of the tests parse the same sample text, so a mount id
 * such as 31 means the same mount in each of them. Boundary checks feed in made-up directory
 * entries that carry a mount id and a device, so no real mount is touched. Removable drives are
 * tested in two halves: a callback marks them in the table, and a small sysfs tree in the
 * temporary folder exercises the lookup itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/sysmacros.h>
#include <unistd.h>

#include "scan/MountTable.h"

using namespace corvand;

namespace {

// Tests refer to these lines by their first number, the mount id. Ids 30 and 31 share device 259:2
// on purpose, and the doubled backslash leaves a literal \040 in the text for the parser to
// decode. The last line is malformed.
constexpr const char* kMountInfo =
    "27 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "25 27 0:23 / /run/user/1000 rw shared:5 master:2 - tmpfs tmpfs rw\n"
    "30 27 259:2 / /home rw,relatime shared:7 - btrfs /dev/nvme0n1p2 rw,subvol=/@home\n"
    "31 27 259:2 /@home/ann/photos /srv/My\\040Photos rw - btrfs /dev/nvme0n1p2 rw\n"
    "32 27 0:50 / /mnt/share rw - nfs4 server:/share rw\n"
    "33 27 0:51 / /media/ann/phone rw - fuse.sshfs ann@phone: rw\n"
    "34 27 8:17 / /media/ann/USB rw - vfat /dev/sdb1 rw\n"
    "35 27 259:1 / /boot/efi rw,relatime - vfat /dev/nvme0n1p1 rw\n"
    "36 27 259:3 / /data rw - ntfs3 /dev/nvme0n1p3 rw\n"
    "37 27 259:4 / /games rw - exfat /dev/nvme0n1p4 rw\n"
    "38 27 8:33 / /mnt/stick rw - exfat /dev/sdc1 rw\n"
    "39 27 8:49 / /run/media/ann/Backup rw - ext4 /dev/sdd1 rw\n"
    "garbage line\n";

// The device stays 254:0 whatever the id, so onMount(30) disagrees with the table's 259:2. A
// boundary that looked at the device while an id is present would therefore give wrong answers
// here.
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
    // Fourteen lines go in and thirteen mounts come out: the malformed line is dropped without
    // failing the parse.
    ASSERT_EQ(table.mounts().size(), 13u);
    const MountInfo* photos = table.find(31);
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->mountPoint, "/srv/My Photos");
    EXPECT_EQ(photos->root, "/@home/ann/photos");
    EXPECT_EQ(photos->fileSystem, "btrfs");
    EXPECT_EQ(photos->device, makedev(259, 2));
    EXPECT_EQ(table.find(25)->fileSystem, "tmpfs"); // optional fields before "-" are skipped
    EXPECT_EQ(table.find(99), nullptr);
}

TEST(MountTable, WholeComputerScansEnterTheOwnDrivesAndSkipRemovableMedia) {
    MountTable table = MountTable::parse(kMountInfo);
    // Only 8:33, mount 38, is reported as removable. Mount 39 on 8:49 is not, so its separate
    // result below has to come from its place under /run/media.
    table.markRemovable([](uint64_t device) { return device == makedev(8, 33); });
    using C = ScanBoundary::Crossing;
    const ScanBoundary whole(onMount(27), true, table);
    const ScanBoundary folder(onMount(27), false, table);
    // Id 77 is not in the table, which covers a mount the table does not know: it is left
    // separate.
    const std::pair<uint64_t, C> cases[] = {
        {27, C::enter}, {30, C::enter}, {31, C::enter}, {21, C::quiet}, {25, C::quiet},
        {32, C::separate}, {33, C::separate}, {34, C::separate}, {77, C::separate},
        // FAT, NTFS and exFAT on the computer's own drive (the EFI partition among them) are entered; a removable
        // drive, or anything mounted where desktops put removable media, is not.
        {35, C::enter}, {36, C::enter}, {37, C::enter}, {38, C::separate}, {39, C::separate},
    };
    for (const auto& [id, crossing] : cases) {
        SCOPED_TRACE(id);
        EXPECT_EQ(whole.crossing(onMount(id)), crossing);
        // A folder scan stays on its starting mount, so even proc and tmpfs are separate here, not
        // quiet as above.
        EXPECT_EQ(folder.crossing(onMount(id)), id == 27 ? C::enter : C::separate);
    }
    // The btrfs file system is entered through two mounts: its folders may be met twice.
    EXPECT_TRUE(whole.mayRepeat(onMount(30)));
    // Mount 30 shows the file system from its root and mount 31 shows /@home/ann/photos of it, so
    // one folder can be reached by both paths. Mount 27 is alone on its device, and the folder
    // scan never enters 30, so neither can repeat.
    EXPECT_TRUE(whole.mayRepeat(onMount(31)));
    EXPECT_FALSE(whole.mayRepeat(onMount(27)));
    EXPECT_FALSE(folder.mayRepeat(onMount(30)));

    // Without mount ids the device decides.
    corvand_entry other = onMount(27);
    // The id field still holds 27; only the flag is cleared. The separate result for 8:1 thus
    // shows that an unflagged id is ignored.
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
    // The start of a known name is not enough: "ext" does not count as ext4.
    EXPECT_EQ(MountTable::kindOf("ext"), MountKind::other);
}

TEST(MountTable, RemovableDrivesAreReadFromSysfs) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent runs apart, and the removal that follows clears what an
    // interrupted run with the same id may have left.
    const fs::path sys = fs::temp_directory_path() / ("sysfs-" + std::to_string(::getpid()));
    fs::remove_all(sys);
    const fs::path stick = sys / "devices/usb/block/sdc", disk = sys / "devices/pci/block/nvme0n1";
    fs::create_directories(stick / "sdc1");
    fs::create_directories(disk / "nvme0n1p1");
    fs::create_directories(sys / "dev/block");
    std::ofstream(stick / "removable") << "1\n";
    std::ofstream(stick / "sdc1" / "partition") << "1\n";
    std::ofstream(disk / "removable") << "0\n";
    std::ofstream(disk / "nvme0n1p1" / "partition") << "1\n";
    fs::create_directory_symlink(stick, sys / "dev/block/8:32");
    // The link leads into the drive's own folder, so the parent of its target is sdc, which holds
    // the removable flag. The partition folder has none, only a "partition" file.
    fs::create_directory_symlink(stick / "sdc1", sys / "dev/block/8:33");
    fs::create_directory_symlink(disk / "nvme0n1p1", sys / "dev/block/259:1");
    EXPECT_TRUE(blockDeviceRemovable(makedev(8, 32), sys.string()));
    EXPECT_TRUE(blockDeviceRemovable(makedev(8, 33), sys.string())); // a partition: its drive's flag
    EXPECT_FALSE(blockDeviceRemovable(makedev(259, 1), sys.string()));
    EXPECT_FALSE(blockDeviceRemovable(makedev(8, 48), sys.string())); // no entry
    EXPECT_FALSE(blockDeviceRemovable(makedev(0, 50), sys.string()));
    fs::remove_all(sys);
}

// The holder of a path is the mount at the longest whole-component prefix of its spelling; of two mounts at one point
// the one listed last (on top); nothing for a relative path or an empty table.
TEST(MountTable, HolderOfIsTheLongestWholeComponentPrefix) {
    // Mount 41 lies on the same point as 32 and is listed later, so it wins for /mnt/share. It is
    // also listed after 40, yet /mnt/share/inner/deep/file belongs to 40, because a longer prefix
    // counts before list order.
    const MountTable table = MountTable::parse(std::string(kMountInfo) +
                                               "40 32 0:52 / /mnt/share/inner rw - fuse.dead dead rw\n"
                                               "41 32 0:53 / /mnt/share rw - fuse.sshfs over rw\n");
    const struct {
        const char* path;
        uint64_t holder; // 0: none
    } cases[] = {
        {"/", 27},
        {"/etc/passwd", 27},
        {"/home", 30},
        {"/home/ann/a.txt", 30},
        {"/homework/a.txt", 27},
        {"/srv/My Photos/x.jpg", 31},
        {"/media/ann/USB", 34},
        {"/media/ann/USB2/x", 27},
        {"/mnt/share", 41},
        {"/mnt/share/file", 41},
        {"/mnt/share/inner/deep/file", 40},
        {"/mnt/share/innermost", 41},
        {"relative/path", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const MountInfo* holder = table.holderOf(c.path);
        if (c.holder == 0) {
            EXPECT_EQ(holder, nullptr);
        } else {
            ASSERT_NE(holder, nullptr);
            EXPECT_EQ(holder->id, c.holder);
        }
    }
    EXPECT_EQ(MountTable().holderOf("/home"), nullptr);
}
