#pragma once
// A number of bytes shared by the threads of one signature check, so the copies of files they hold at once stay
// within it whatever the number of threads.
//
// Requests are served in the order they were made: a large file waits for room, and the small files asked for after it
// wait behind it instead of taking the room it waits for, so it cannot wait for ever. A request for more than the whole
// budget takes the whole budget (it then runs alone). Holding is scoped: `Hold` gives its bytes back when it goes.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvand {

class ByteBudget {
public:
    explicit ByteBudget(int64_t capacity);
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    class Hold {
    public:
        Hold(ByteBudget& budget, int64_t bytes);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        int64_t bytes() const noexcept { return bytes_; }

    private:
        ByteBudget& budget_;
        int64_t bytes_;
    };

    int64_t capacity() const noexcept { return capacity_; }
    // The bytes held now.
    int64_t held();

private:
    int64_t acquire(int64_t bytes);
    void release(int64_t bytes);

    const int64_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int64_t held_ = 0;
    uint64_t nextTicket_ = 0; // the ticket the next request takes
    uint64_t serving_ = 0;    // the ticket whose turn it is
};

} // namespace corvand
