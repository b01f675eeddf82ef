/*
 * Works out what a removed subtree takes from its ancestors, adds such amounts together, and
 * subtracts them from a node's scanned totals when those are read. The adjustment of the removed
 * node has to be read before its ancestors are updated, because what went earlier below it has
 * already been charged to them. The sums and differences saturate rather than overflow.
 */
#include "projection/ScanAdjustment.h"

#include <algorithm>

#include "common/StorageSum.h"

namespace corvand {
namespace {
int64_t floored(int64_t total, int64_t taken) noexcept { return std::max<int64_t>(0, saturatingSub(total, taken)); }
int64_t atLeastOne(int64_t value) noexcept { return value < 1 ? 0 : value; }
} // namespace

ScanAdjustment ScanAdjustment::forRemoval(const FileNode& removed, const ScanAdjustment* own) noexcept {
    const ScanAdjustment none;
    const ScanAdjustment& taken = own ? *own : none;
    ScanAdjustment growth;
    // A folder of 8000 bytes, 2 files and 1 folder that already lost a 7000-byte file adds 1000
    // bytes, 1 file and 2 folders to each ancestor.
    growth.logical = floored(removed.logical(), taken.logical);
    growth.allocated = floored(removed.allocated(), taken.allocated);
    growth.files = floored(removed.files(), taken.files);
    growth.folders = floored(removed.folders(), taken.folders);
    if (removed.isDirectory()) growth.folders = saturatingAdd(growth.folders, 1);
    return growth;
}

ScanAdjustment& ScanAdjustment::operator+=(const ScanAdjustment& other) noexcept {
    logical = saturatingAdd(logical, other.logical);
    allocated = saturatingAdd(allocated, other.allocated);
    files = saturatingAdd(files, other.files);
    folders = saturatingAdd(folders, other.folders);
    return *this;
}

int64_t adjustedBytes(const FileNode& node, bool onDisk, const ScanAdjustment* adjustment) noexcept {
    const int64_t total = node.bytes(onDisk);
    if (!adjustment) return total;
    return atLeastOne(saturatingSub(total, onDisk ? adjustment->allocated : adjustment->logical));
}

AdjustedCounts adjustedCounts(const FileNode& node, const ScanAdjustment* adjustment) noexcept {
    if (!adjustment) return {node.files(), node.folders()};
    return {atLeastOne(saturatingSub(node.files(), adjustment->files)),
            atLeastOne(saturatingSub(node.folders(), adjustment->folders))};
}

} // namespace corvand
