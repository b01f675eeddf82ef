#pragma once
// The mounted volumes a user would recognise, with their capacity and free space.
//
// The list comes from /proc/self/mountinfo (escapes decoded) and one statvfs per mount point: file systems on local
// disks (ext4, xfs, btrfs …) and user drives mounted under /media, /run/media or /mnt; pseudo, network and container
// mounts are left out. Any mount may hang in statvfs (a FUSE server that is gone, a disk that stopped answering), so
// each is asked on a helper thread and listed as unavailable when it does not answer within the time limit; a mount
// point whose earlier call is still stuck is unavailable at once, so a dead mount costs the limit only once and never
// piles up threads. One file system mounted at several places (btrfs subvolumes, bind mounts) is one volume.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct statvfs;

namespace corvand {

// One mounted volume, identified by its mount point. `free` is the space available to the user (statvfs f_bavail);
// `physicalFree` every free block (f_bfree), which includes `reserved`, the free space only the superuser may write
// (ext4 keeps 5 % by default): reserved space is neither available nor used. All are at most `total`. Linux reclaims
// nothing on demand, so nothing is "purgeable". Every screen takes its used figures from usedBytes and usedShare.
struct VolumeInfo {
    std::string path; // the mount point
    std::string name; // the display name: the mount point's last component, "Computer" for "/"
    int64_t total = 0;
    int64_t free = 0;
    int64_t physicalFree = 0;
    int64_t reserved = 0;
    bool readOnly = false;
    // False when the mount did not answer in time: the figures are then all 0 and mean nothing.
    bool available = true;
    // Why an unavailable volume has no figures: kNotAnswering, or corvand_thread_refused_text when no thread could
    // start to ask it. Empty for an available one.
    std::string note;
    friend bool operator==(const VolumeInfo&, const VolumeInfo&) = default;
};

// The note of a mount that did not answer in time.
inline constexpr const char* kNotAnswering = "Not responding";

// The volume mounted at `mountPoint` as its statvfs figures describe it: total = all blocks, free = the blocks an
// ordinary user may write, physicalFree = all free blocks, reserved = the difference, readOnly from ST_RDONLY.
VolumeInfo volumeFromFigures(const std::string& mountPoint, const struct statvfs& figures);

// The one way "used" is counted, df's: used = total − free − reserved (total − all free blocks), kept within
// 0…total; the used share = used ÷ (used + free), clamped to 0…1, and 0 when that sum is below 1 byte.
// availableShare is free ÷ (used + free) on the same terms, so the two add up to 1.
int64_t usedBytes(const VolumeInfo& volume) noexcept;
double usedShare(const VolumeInfo& volume) noexcept;
double availableShare(const VolumeInfo& volume) noexcept;

struct VolumeSource {
    std::string mountinfo = "/proc/self/mountinfo";
    // The statvfs call (tests put a slow or failing one here).
    std::function<int(const char*, struct statvfs*)> statfs;
    // How long each mount may take to answer.
    std::chrono::milliseconds limit{200};
};

// The volumes in mount-table order. A file system (one device number) appears once, at its first mount point in the
// table, or at "/" when it is mounted there too. A volume whose statvfs fails or reports no capacity is left out; one
// that does not answer in time is listed with `available` false, and so is one no thread could be started to ask
// (with the program's text for that as its note; the next listing asks again). Never fails: an unreadable table gives
// an empty list. Callable from any thread; the caller waits at most about the limit for each mount that hangs.
std::vector<VolumeInfo> mountedVolumes(const VolumeSource& source = {});

} // namespace corvand
