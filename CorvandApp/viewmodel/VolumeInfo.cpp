#include "viewmodel/VolumeInfo.h"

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
        VolumeInfo v;
        v.path = m.mountPoint;
        v.name = m.mountPoint == "/" ? "Computer" : std::string(corvand::lastPathComponent(m.mountPoint));
        const auto unit = static_cast<int64_t>(s.f_frsize ? s.f_frsize : s.f_bsize);
        v.total = static_cast<int64_t>(s.f_blocks) * unit;
        v.free = static_cast<int64_t>(s.f_bavail) * unit;
        v.physicalFree = v.free;
        volumes.push_back(std::move(v));
    }
    return volumes;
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

double usedShare(int64_t total, int64_t free) noexcept {
    if (total < 1) return 0;
    const double s = 1.0 - static_cast<double>(free) / static_cast<double>(total);
    return s < 0 ? 0 : (s > 1 ? 1 : s);
}

} // namespace vellumin
