#pragma once
// The cancellation token of one long job: a one-way flag that any thread may set and any thread may poll. Each poll is
// also the job's sign of life: a job polls between the items it works on, so its owner can tell a job that goes on
// from one whose thread waits in a file system that stopped answering (JobWatch in the application).

#include <atomic>
#include <cstdint>
#include <memory>

namespace corvand {

// A token is never reset: whoever owns a job replaces the token when the job is restarted or stopped.
// Reads are relaxed because the flag carries no data; a worker that sees it late only does a little more work.
class ScanControl {
public:
    ScanControl() = default;
    ScanControl(const ScanControl&) = delete;
    ScanControl& operator=(const ScanControl&) = delete;

    void cancel() noexcept { stopped_.store(true, std::memory_order_relaxed); }
    bool cancelled() const noexcept {
        looks_.fetch_add(1, std::memory_order_relaxed);
        return stopped_.load(std::memory_order_relaxed);
    }
    // Whether cancel() was called, asked by the job's owner (not a poll: not a sign of the job's life).
    bool cancelAsked() const noexcept { return stopped_.load(std::memory_order_relaxed); }
    // How often the job polled so far (wraps): unchanged over a while means the job has not moved on.
    uint32_t looks() const noexcept { return looks_.load(std::memory_order_relaxed); }
    // A job that works long on one item without polling (a large file hashed in one call) tells it goes on.
    void alive() const noexcept { looks_.fetch_add(1, std::memory_order_relaxed); }

private:
    std::atomic<bool> stopped_{false};
    mutable std::atomic<uint32_t> looks_{0};
};

using ScanControlPtr = std::shared_ptr<ScanControl>;

inline ScanControlPtr makeScanControl() { return std::make_shared<ScanControl>(); }

} // namespace corvand
