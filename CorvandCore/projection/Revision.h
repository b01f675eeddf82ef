#pragma once
// Identifiers that tell one computed result from the next (a projection, a focus summary).

#include <atomic>
#include <cstdint>

namespace corvand {

// A new identifier, different from every other one handed out by this process (never 0).
inline uint64_t nextRevision() noexcept {
    static std::atomic<uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace corvand
