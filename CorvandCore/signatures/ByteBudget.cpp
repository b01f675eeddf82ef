/*
 * Shares a byte capacity among threads: each `Hold` acquires on construction and releases on
 * destruction, with the mutex guarding the tickets and the count.
 */
#include "signatures/ByteBudget.h"

#include <algorithm>

namespace corvand {

ByteBudget::ByteBudget(int64_t capacity) : capacity_(std::max<int64_t>(capacity, 1)) {}

int64_t ByteBudget::held() {
    std::lock_guard lock(mutex_);
    return held_;
}

int64_t ByteBudget::acquire(int64_t bytes) {
    // The amount returned, not the amount asked for, must be released: with capacity 100, a
    // request for 250 holds and returns 100.
    bytes = std::clamp<int64_t>(bytes, 0, capacity_);
    std::unique_lock lock(mutex_);
    const uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return serving_ == ticket && held_ + bytes <= capacity_; });
    held_ += bytes;
    ++serving_;
    lock.unlock();
    changed_.notify_all(); // the next ticket may fit too
    return bytes;
}

void ByteBudget::release(int64_t bytes) {
    {
        std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    changed_.notify_all();
}

ByteBudget::Hold::Hold(ByteBudget& budget, int64_t bytes) : budget_(budget), bytes_(budget.acquire(bytes)) {}

ByteBudget::Hold::~Hold() { budget_.release(bytes_); }

} // namespace corvand
