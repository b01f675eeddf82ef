#include "viewmodel/VolumeInfo.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include <sys/statvfs.h>

#include "common/Paths.h"
#include "scan/MountTable.h"

namespace vellumin {

namespace {

bool userDriveMount(std::string_view mountPoint) {
    for (std::string_view prefix : {"/media/", "/run/media/", "/mnt/"})
        if (mountPoint.starts_with(prefix)) return true;
    return false;
}

} // namespace

std::vector<VolumeInfo> listVolumes() {
    std::vector<VolumeInfo> volumes;
    std::set<std::string> seen;
    const corvand::MountTable table = corvand::MountTable::read();
    for (const corvand::MountInfo& m : table.mounts()) {
        const corvand::MountKind kind = corvand::MountTable::kindOf(m.fileSystem);
        const bool shown = kind == corvand::MountKind::localDisk ||
                           (kind == corvand::MountKind::other && userDriveMount(m.mountPoint) &&
                            !m.fileSystem.starts_with("nfs") && !m.fileSystem.starts_with("cifs") &&
                            !m.fileSystem.starts_with("smb") && m.fileSystem != "fuse.sshfs");
        if (!shown || !seen.insert(m.mountPoint).second) continue;
        struct statvfs s{};
        if (::statvfs(m.mountPoint.c_str(), &s) != 0) continue;
        volumes.push_back(volumeFromFigures(m.mountPoint, s));
    }
    return volumes;
}

VolumeInfo volumeFromFigures(const std::string& mountPoint, const struct statvfs& s) {
    VolumeInfo v;
    v.path = mountPoint;
    v.name = mountPoint == "/" ? "Computer" : std::string(corvand::lastPathComponent(mountPoint));
    const auto unit = static_cast<int64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
    const auto blocks = [unit](fsblkcnt_t count) {
        int64_t bytes = 0;
        if (__builtin_mul_overflow(count, unit, &bytes)) return INT64_MAX;
        return bytes;
    };
    v.total = blocks(s.f_blocks);
    v.free = std::min(v.total, blocks(std::min(s.f_bavail, s.f_bfree)));
    v.physicalFree = v.free;
    v.reserved = std::min(v.total, blocks(s.f_bfree)) - v.free;
    return v;
}

int64_t usedBytes(const VolumeInfo& v) noexcept {
    return std::clamp<int64_t>(v.total - v.free - v.reserved, 0, std::max<int64_t>(v.total, 0));
}

std::optional<VolumeInfo> startupVolumeOf(const std::vector<VolumeInfo>& volumes) {
    for (const auto& v : volumes)
        if (v.path == "/") return v;
    for (const auto& v : volumes)
        if (v.path == "/System/Volumes/Data") return v;
    return std::nullopt;
}

std::optional<VolumeInfo> volumeHolding(std::string_view root, const std::vector<VolumeInfo>& volumes) {
    const VolumeInfo* best = nullptr;
    for (const auto& v : volumes) {
        const std::string_view p = v.path;
        const bool holds = root == p || p == "/" ||
                           (root.size() > p.size() && root.starts_with(p) && root[p.size()] == '/');
        if (holds && (!best || p.size() > best->path.size())) best = &v;
    }
    return best ? std::optional<VolumeInfo>(*best) : std::nullopt;
}

double usedShare(const VolumeInfo& v) noexcept {
    const double used = static_cast<double>(usedBytes(v));
    const double whole = used + static_cast<double>(std::max<int64_t>(v.free, 0));
    if (whole < 1) return 0;
    return std::clamp(used / whole, 0.0, 1.0);
}

} // namespace vellumin
