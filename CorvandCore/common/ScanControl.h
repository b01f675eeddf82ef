#pragma once
// The cancellation token of one long job: a one-way flag that any thread may set and any thread may poll.

#include <atomic>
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
    bool cancelled() const noexcept { return stopped_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> stopped_{false};
};

using ScanControlPtr = std::shared_ptr<ScanControl>;

inline ScanControlPtr makeScanControl() { return std::make_shared<ScanControl>(); }

} // namespace corvand
