#pragma once
// How many bytes removing an item would free: the one measurement the cleanup views use.

#include <cstdint>
#include <string>

#include "common/ScanControl.h"

namespace corvand {

// The four counters of a filewalk measurement, in its order. All signed 64-bit.
struct ItemSize {
    int64_t allocated = 0;   // bytes allocated by the item (a folder: its whole subtree)
    int64_t reclaimable = 0; // bytes its removal would free (hard-linked files counted once, and only when every link
                             // lies inside the item)
    int64_t files = 0;
    int64_t unreadable = 0; // entries that could not be read; at least 1 when the measurement failed as a whole

    static constexpr ItemSize zero() noexcept { return {}; }
    bool operator==(const ItemSize&) const = default;
};

// Measures the file or folder at `path` (a final link measures as nothing; other mounts are not entered). Never
// throws: a failed or cancelled measurement returns what was gathered with `unreadable` at least 1.
ItemSize measureReclaimable(const std::string& path, const ScanControl& control);

} // namespace corvand
