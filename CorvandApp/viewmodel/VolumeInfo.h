#pragma once
// The mounted volumes the store shows figures for, and the two choices made over them: the startup volume (the one
// mounted at "/") and the volume that holds a scan's root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumin {

// One mounted volume, identified by its mount point. `free` is the space available to the user, including what the
// system could reclaim on demand; `physicalFree` only what is free now. Both are at most `total`. Linux reclaims
// nothing on demand, so the native listing gives both the same value.
struct VolumeInfo {
    std::string path; // the mount point
    std::string name; // the display name: the mount point's last component, "Computer" for "/"
    int64_t total = 0;
    int64_t free = 0;
    int64_t physicalFree = 0;
    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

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

// The used share 1 − free ÷ total, clamped to 0…1; 0 when total is below 1.
double usedShare(int64_t total, int64_t free) noexcept;

} // namespace vellumin
