#pragma once
// The mounts this process sees, and the boundary of one scan: which folders below its root are read.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <filewalk/readdir.h>

namespace corvand {

// What a mount holds, as far as a scan is concerned.
enum class MountKind : uint8_t {
    localDisk, // ext2/3/4, xfs, btrfs, f2fs, zfs, bcachefs: files stored on this computer's disks
    pseudo,    // kernel and memory file systems and images (proc, sysfs, tmpfs, cgroup, overlay, squashfs …)
    other,     // network, FUSE and every other file system
};

struct MountInfo {
    uint64_t id = 0;         // the mount id, as statx reports it in stx_mnt_id
    uint64_t device = 0;     // the file system's device number (makedev of the listed major and minor)
    std::string root;        // the folder of that file system mounted here ("/" for all of it)
    std::string mountPoint;  // where it is mounted, escapes decoded
    std::string fileSystem;  // the type, e.g. "ext4" or "fuse.sshfs"
    bool removable = false;  // its block device is (a partition of) a drive the kernel calls removable
};

// One reading of /proc/self/mountinfo.
class MountTable {
public:
    // The lines of a mountinfo text; malformed lines are left out.
    static MountTable parse(std::string_view text);
    // This process's mounts now, each marked removable from /sys; an empty table when the file cannot be read.
    static MountTable read();

    // Marks the mounts whose device `isRemovable` names.
    void markRemovable(const std::function<bool(uint64_t device)>& isRemovable);

    const std::vector<MountInfo>& mounts() const noexcept { return mounts_; }
    const MountInfo* find(uint64_t id) const noexcept;
    // The mount that holds `absolutePath`: the one whose mount point is the longest whole-component prefix of the
    // path, compared as spelt (no file system is asked); among mounts at the same point the last listed (the one on
    // top). Null for a path that is not absolute or an empty table.
    const MountInfo* holderOf(std::string_view absolutePath) const noexcept;

    static MountKind kindOf(std::string_view fileSystem) noexcept;
    // The computer's own disk file systems and the kernel's pseudo ones, autofs aside (it mounts on demand, perhaps a
    // share): they answer, so a silence there is the machine's load, never a share gone away.
    static bool answersAlways(std::string_view fileSystem) noexcept;

private:
    std::vector<MountInfo> mounts_;
};

// Whether the block device `device` is a drive, or a partition of a drive, that `sysRoot`/dev/block calls removable.
// False when the device has no such entry (a network or memory file system, say).
bool blockDeviceRemovable(uint64_t device, const std::string& sysRoot = "/sys");

// Whether a whole-computer scan may enter a mount of `fileSystem`: the local disk file systems, and the FAT, exFAT and
// NTFS file systems the computer's own drives carry beside them (the EFI partition at /boot/efi).
bool ownDriveFileSystem(std::string_view fileSystem) noexcept;

// Whether a mount is removable media: on a removable drive, or mounted where desktops mount them (/media, /run/media).
bool removableMedia(const MountInfo& mount) noexcept;

// Decides for each folder found whether the scan reads it. A scan stays on the mount of its root; a whole-computer
// scan (of "/") also enters the mounts of the computer's own drives (see ownDriveFileSystem) and quietly passes over
// pseudo file systems, which hold nothing stored on a disk. Every other mount, removable media included, is a separate
// volume: skipped, with a warning. Records without a
// mount id (a kernel without STATX_MNT_ID) fall back to comparing the device with the root's.
class ScanBoundary {
public:
    enum class Crossing : uint8_t { enter, separate, quiet };

    // `root` is the scan root's own record; `mounts` is consulted only when `wholeComputer`.
    ScanBoundary(const corvand_entry& root, bool wholeComputer, const MountTable& mounts);

    Crossing crossing(const corvand_entry& folder) const noexcept {
        if ((folder.flags & CORVAND_ENTRY_MOUNT_ID) && rootHasMount_) {
            if (folder.mount_id == rootMount_) return Crossing::enter;
            return crossingOther(folder.mount_id);
        }
        return folder.device == rootDevice_ ? Crossing::enter : Crossing::separate;
    }

    // True when the folder's file system is entered through more than one mount (a bind mount, or one btrfs mounted
    // twice), so the same folder may be met again: the scanner then remembers such folders to read each once.
    bool mayRepeat(const corvand_entry& folder) const noexcept {
        return !repeating_.empty() && (folder.flags & CORVAND_ENTRY_MOUNT_ID) && repeating_.contains(folder.mount_id);
    }

private:
    Crossing crossingOther(uint64_t mountId) const noexcept;

    uint64_t rootMount_ = 0;
    uint64_t rootDevice_ = 0;
    bool rootHasMount_ = false;
    std::unordered_set<uint64_t> entered_; // further mounts a whole-computer scan reads
    std::unordered_set<uint64_t> quiet_;   // pseudo mounts it passes over without a warning
    std::unordered_set<uint64_t> repeating_;
};

} // namespace corvand
