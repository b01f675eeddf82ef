#pragma once
// Size arithmetic: checked sums for totals stored in the tree, saturating sums for running counters.

#include <cstdint>
#include <limits>

#include "common/StorageError.h"

namespace corvand {

inline constexpr const char* kStorageRangeMessage =
    "Storage totals exceed the supported range or contain invalid metadata.";

// a + b for two non-negative byte counts. A negative operand counts as invalid metadata.
// Throws StorageError::invalid instead of overflowing.
inline int64_t checkedStorageSum(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (a < 0 || b < 0 || __builtin_add_overflow(a, b, &sum)) throw StorageError::invalid(kStorageRangeMessage);
    return sum;
}

// a + b clamped to the signed 64-bit range.
inline int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
    int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// a - b clamped to the signed 64-bit range.
inline int64_t saturatingSub(int64_t a, int64_t b) noexcept {
    int64_t diff = 0;
    if (!__builtin_sub_overflow(a, b, &diff)) return diff;
    return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

} // namespace corvand
