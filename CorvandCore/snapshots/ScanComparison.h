#pragma once
// The differences between two saved scans of one folder: growth, shrinkage, additions, removals and moves.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ScanControl.h"
#include "snapshots/SavedScan.h"

namespace corvand {

inline constexpr const char* kCompareDifferentRoots = "Choose snapshots of the same root and measurement mode.";

struct ScanChange {
    std::string path;  // in the newer scan (a removed file: in the older one)
    int64_t before = 0;
    int64_t after = 0;
    std::optional<std::string> oldPath;        // a move's path in the older scan
    std::optional<std::string> classification; // "Moved", "Added", "Removed"; none for a size change

    int64_t delta() const noexcept { return after - before; }
    // classification, else "Added" (before 0), "Removed" (after 0), "Grew" (delta ≥ 1) or "Shrank".
    std::string status() const;

    bool operator==(const ScanChange&) const = default;
};

struct ScanComparison {
    std::vector<ScanChange> changes; // largest absolute delta first, equal ones by path in byte order
    // Locations one of the two scans left out (SavedScan::excluded) that the other covers, sorted. The files below
    // them show up as removed or added; a screen names these locations so the user knows why.
    std::vector<std::string> uncovered;
};

// Answers true for a path that no comparison reports (the program's own files).
using LeftOutPath = std::function<bool(std::string_view path)>;

// Validates both scans, requires the same root and onDisk, then pairs vanished and appeared files by identity (only a
// one-to-one pair is a move) and reports every other path whose size differs, or that exists on one side only,
// when its absolute change is at least `minimum`. A path `leftOut` names is compared with nothing: it is neither
// reported nor half of a move. Names are compared as bytes. Throws the validation errors, kCompareDifferentRoots, or
// Cancelled.
ScanComparison compareScans(const SavedScan& older, const SavedScan& newer, int64_t minimum,
                            const ScanControl* control = nullptr, const LeftOutPath& leftOut = {});

} // namespace corvand
