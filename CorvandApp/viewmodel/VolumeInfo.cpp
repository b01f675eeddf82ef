#include "viewmodel/VolumeInfo.h"

#include <algorithm>
#include <cstdint>

#include "concurrency/BoundedCall.h"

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
        const bool holds = root == p || p == "/" ||
                           (root.size() > p.size() && root.starts_with(p) && root[p.size()] == '/');
        if (holds && (!best || p.size() > best->path.size())) best = &v;
    }
    return best ? std::optional<VolumeInfo>(*best) : std::nullopt;
}

} // namespace vellumin
