#pragma once
// What removals took away below one node since its scan. The scanned tree is never rewritten: the store keeps one
// adjustment per ancestor of each removed subtree (keyed by path) beside the set of removed paths, and subtracts the
// adjustment wherever it shows a node's full totals. Projections reach the same numbers through their excluded paths.

#include <cstdint>

#include "tree/FileNode.h"

namespace corvand {

struct ScanAdjustment {
    int64_t logical = 0;   // logical bytes removed below the node
    int64_t allocated = 0; // allocated bytes removed below the node
    int64_t files = 0;     // files removed below the node
    int64_t folders = 0;   // folders removed below the node

    // What every ancestor's adjustment grows by when `removed` goes: its totals less what its own adjustment (`own`,
    // nullptr when it has none) already took away, each part floored at 0, plus one folder when it is a folder itself.
    static ScanAdjustment forRemoval(const FileNode& removed, const ScanAdjustment* own) noexcept;

    // Adds another adjustment part by part, saturating.
    ScanAdjustment& operator+=(const ScanAdjustment& other) noexcept;

    bool operator==(const ScanAdjustment&) const = default;
};

// The node's allocated (onDisk) or logical total less the adjustment's matching bytes; a result below 1 becomes 0.
int64_t adjustedBytes(const FileNode& node, bool onDisk, const ScanAdjustment* adjustment) noexcept;

// The node's file and folder totals less the adjustment's; each result below 1 becomes 0.
struct AdjustedCounts {
    int64_t files = 0;
    int64_t folders = 0;
};
AdjustedCounts adjustedCounts(const FileNode& node, const ScanAdjustment* adjustment) noexcept;

} // namespace corvand
