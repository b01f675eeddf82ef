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

// The mount that holds `rootPath` (corvand::MountTable::holderOf over this process's mount table, so no file system
// is asked which), as a volume measured by one statvfs of its mount point on a thread of its own within the
// file-system limit. A share is such a mount: it is never in listVolumes(), and the volume around it ("/") must not
// stand in for it. Unavailable, with kNotAnswering as its note, when it did not answer in time; with "No capacity" when
// it answered without figures (no total, or a failed call). None when no mount holds the path. Call it off the
// window's thread: it may wait up to the limit.
std::optional<VolumeInfo> mountHolding(const std::string& rootPath);

} // namespace vellumin
