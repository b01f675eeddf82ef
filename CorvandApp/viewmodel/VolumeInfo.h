#pragma once
// The mounted volumes the store shows figures for, and the two choices made over them: the startup volume (the one
// mounted at "/") and the volume that holds a scan's root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct statvfs;

namespace vellumin {

// One mounted volume, identified by its mount point. `free` is the space available to the user, including what the
// system could reclaim on demand; `physicalFree` only what is free now. Both are at most `total`. Linux reclaims
// nothing on demand, so the native listing gives both the same value. `reserved` is free space only the superuser may
// write (ext4 keeps 5% by default): it is neither available nor used.
struct VolumeInfo {
    std::string path; // the mount point
    std::string name; // the display name: the mount point's last component, "Computer" for "/"
    int64_t total = 0;
    int64_t free = 0;
    int64_t physicalFree = 0;
    int64_t reserved = 0;
    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

// The volume mounted at `mountPoint` as its statvfs figures describe it: total = all blocks, free and physicalFree =
// the blocks an ordinary user may write, reserved = the other free blocks.
VolumeInfo volumeFromFigures(const std::string& mountPoint, const struct statvfs& figures);

// The volumes of this computer, in mount-table order: the file systems on local disks (mountinfo's ext4, xfs,
// btrfs …) plus user drives mounted under /media, /run/media or /mnt. Pseudo, network and container mounts are left
// out, so no statvfs call can hang on a dead network mount. A mount point listed twice (bind mounts) appears once; a
// volume whose statvfs fails is left out.
std::vector<VolumeInfo> listVolumes();

// The first volume whose path is "/", else the first whose path is "/System/Volumes/Data", else none.
std::optional<VolumeInfo> startupVolumeOf(const std::vector<VolumeInfo>& volumes);

// The volume that holds `rootPath`: among volumes whose path equals the root, is "/", or is followed in the root by
// "/", the one with the longest path (the first of equal lengths). None when no volume qualifies.
std::optional<VolumeInfo> volumeHolding(std::string_view rootPath, const std::vector<VolumeInfo>& volumes);

// The bytes in use, as df counts them: total − free − reserved, kept within 0…total.
int64_t usedBytes(const VolumeInfo& volume) noexcept;

// The used share as df gives it: used ÷ (used + free), clamped to 0…1; 0 when that sum is below 1. Without reserved
// space this is 1 − free ÷ total.
double usedShare(const VolumeInfo& volume) noexcept;

} // namespace vellumin
