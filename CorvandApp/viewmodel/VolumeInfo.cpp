/*
 * Builds the volume figures behind the store from two sources: the bounded listing of mounted
 * volumes, and a single bounded statvfs of the mount that holds a path. The two choosers are plain
 * searches over a list the caller already has, so they ask no file system and return copies. The
 * mount lookup goes through the mount table and always yields a named volume once a mount is
 * found, with or without figures.
 */
#include "viewmodel/VolumeInfo.h"

#include <algorithm>
#include <cstdint>

#include <sys/statvfs.h>

#include "common/Paths.h"
#include "concurrency/BoundedCall.h"
#include "scan/MountTable.h"

namespace vellumin {

std::vector<VolumeInfo> listVolumes() {
    corvand::VolumeSource source;
    source.limit = kFileSystemAnswerLimit;
    return corvand::mountedVolumes(source);
}

std::optional<VolumeInfo> startupVolumeOf(const std::vector<VolumeInfo>& volumes) {
    for (const auto& v : volumes)
        if (v.path == "/" && v.available) return v;
    for (const auto& v : volumes)
        if (v.path == "/System/Volumes/Data" && v.available) return v;
    return std::nullopt;
}

std::optional<VolumeInfo> volumeHolding(std::string_view root, const std::vector<VolumeInfo>& volumes) {
    const VolumeInfo* best = nullptr;
    for (const auto& v : volumes) {
        const std::string_view p = v.path;
        // The size test comes first so that the index is valid. With p "/home", root "/home2/x"
        // has '2' at index 5 and is not held, while "/home/x" has '/' there and is.
        const bool holds = root == p || p == "/" ||
                           (root.size() > p.size() && root.starts_with(p) && root[p.size()] == '/');
        if (holds && (!best || p.size() > best->path.size())) best = &v;
    }
    return best ? std::optional<VolumeInfo>(*best) : std::nullopt;
}

std::optional<VolumeInfo> mountHolding(const std::string& rootPath) {
    const corvand::MountTable table = corvand::MountTable::read();
    const corvand::MountInfo* mount = table.holderOf(rootPath);
    if (!mount) return std::nullopt;
    const std::string point = mount->mountPoint;
    // The mount point is captured by value, so a statvfs still blocked after the limit does not
    // depend on this function's locals.
    const auto asked = callWithinLimit([point] {
        struct statvfs figures {};
        return ::statvfs(point.c_str(), &figures) == 0 ? std::optional<struct statvfs>(figures) : std::nullopt;
    });
    if (asked.answered() && *asked.value) {
        VolumeInfo volume = corvand::volumeFromFigures(point, **asked.value);
        if (volume.total > 0) return volume;
    }
    VolumeInfo unknown;
    unknown.path = point;
    unknown.name = point == "/" ? "Computer" : std::string(corvand::lastPathComponent(point));
    unknown.available = false;
    unknown.note = asked.end == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                   : asked.answered()                  ? std::string("No capacity")
                                                       : std::string(corvand::kNotAnswering);
    return unknown;
}

} // namespace vellumin
