#pragma once
// The mounted volumes the store shows figures for, and the two choices made over them: the startup volume (the one
// mounted at "/") and the volume that holds a scan's root.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/MountedVolumes.h"

namespace vellumin {

using VolumeInfo = corvand::VolumeInfo;
using corvand::availableShare;
using corvand::usedBytes;
using corvand::usedShare;
using corvand::volumeFromFigures;

// The volumes of this computer (corvand::mountedVolumes): disks and user drives. Every statvfs runs on its own thread
// against one deadline, the file-system limit (kFileSystemAnswerLimit), so a dead mount costs the caller at most that
// limit, once, and is listed unavailable.
std::vector<VolumeInfo> listVolumes();

// The first volume whose path is "/", else the first whose path is "/System/Volumes/Data", else none. A volume that
// did not answer is never chosen: its figures mean nothing.
std::optional<VolumeInfo> startupVolumeOf(const std::vector<VolumeInfo>& volumes);

// The volume that holds `rootPath`: among volumes whose path equals the root, is "/", or is followed in the root by
// "/", the one with the longest path (the first of equal lengths). None when no volume qualifies. A holder that did
// not answer is still the holder (`available` false): its capacity is unknown, and the volume around it ("/") is not
// asked in its place.
std::optional<VolumeInfo> volumeHolding(std::string_view rootPath, const std::vector<VolumeInfo>& volumes);

} // namespace vellumin
