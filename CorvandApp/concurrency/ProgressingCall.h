#pragma once
// One call that does much work in file systems (the protected places of a batch: a few hundred looks at the user's
// folders and what their links lead to), bounded by silence rather than by time. The call tells each step it has
// done; it is "not answering" only when no step was told within the limit. A call that keeps progressing runs to its
// end however long that takes (a loaded computer, a share that answers each request slowly); one stuck in a file
// system that does not answer is given up after the limit, as a single call is, and its thread left where it is.
//
// The waiter owns the call and looks at it when it likes (settle), from one thread; what the call holds is shared
// with its thread, so the waiter may drop it at any time. The call must own everything it reads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <filewalk/thread.h>

#include "concurrency/BoundedCall.h"

namespace vellumin {

// What a progressing call tells as it goes: one more step done. Copies tell the same call; any thread.
class CallProgress {
public:
    void step() const noexcept { steps_->fetch_add(1, std::memory_order_release); }
    size_t steps() const noexcept { return steps_->load(std::memory_order_acquire); }

private:
    std::shared_ptr<std::atomic<size_t>> steps_ = std::make_shared<std::atomic<size_t>>(0);
};

// The silence after which a progressing call is given up. A step may itself wait for a mount's one bounded probe
// (MountMap, at most the file-system limit) before it finds that mount not answering and goes on with the next place:
// the silence allowed is past that, so a dead mount met on the way is passed over, not taken for the call's own.
inline constexpr std::chrono::milliseconds kCallSilenceLimit = kFileSystemAnswerLimit + std::chrono::milliseconds(500);

template <class R>
class ProgressingCall {
public:
    // Starts `call(progress)` on a detached thread of its own; `call` returns R and tells `progress` after each step.
    // With a `lane` that still waits for an earlier call that did not answer, nothing is started: the call is settled
    // at once as not answering.
    template <class F>
    explicit ProgressingCall(F call, const CallLane* lane = nullptr)
        : shared_(std::make_shared<Shared>()), made_(std::make_shared<LaneCall>(lane)) {
        seenAt_ = std::chrono::steady_clock::now();
        if (lane && lane->waiting()) {
            settled_ = true;
            end_ = CallEnd::notAnswering;
            return;
        }
        try {
            corvand::startThread([shared = shared_, made = made_, progress = progress_, call = std::move(call)]() mutable {
                std::optional<R> value;
                std::exception_ptr failure;
                try {
                    value.emplace(call(progress));
                } catch (...) {
                    failure = std::current_exception();
                }
                // The lane is settled before the waiter can see the answer: it may ask the lane again at once.
                made->returned();
                const std::lock_guard lock(shared->mutex);
                shared->value = std::move(value);
                shared->failure = std::move(failure);
                shared->finished = true;
                shared->changed.notify_all();
            }).detach();
        } catch (const corvand::ThreadRefused&) {
            settled_ = true;
            end_ = CallEnd::threadRefused;
        }
    }
    ProgressingCall(const ProgressingCall&) = delete;
    ProgressingCall& operator=(const ProgressingCall&) = delete;
    ~ProgressingCall() {
        if (!settled_) made_->giveUp();
    }

    // Looks at the call: settled as answered when it returned, as not answering (given up) when no step was told
    // within `limit` since it was last seen to progress. True once settled.
    bool settle(std::chrono::milliseconds limit = kCallSilenceLimit) {
        if (settled_) return true;
        {
            const std::lock_guard lock(shared_->mutex);
            if (shared_->finished) {
                settled_ = true;
                end_ = CallEnd::answered;
                return true;
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (const size_t steps = progress_.steps(); steps != seen_) {
            seen_ = steps;
            seenAt_ = now;
        } else if (now - seenAt_ >= limit) {
            made_->giveUp();
            settled_ = true;
            end_ = CallEnd::notAnswering;
            return true;
        }
        return false;
    }

    // Waits on the calling thread until the call is settled or `patience` has passed; true when settled.
    bool waitSettled(std::chrono::milliseconds patience, std::chrono::milliseconds limit = kCallSilenceLimit) {
        return lookUntilSettled(
            patience, kLook, [&] { return settle(limit); },
            [this](std::chrono::steady_clock::duration rest) {
                std::unique_lock lock(shared_->mutex);
                shared_->changed.wait_for(lock, rest, [this] { return shared_->finished; });
            });
    }

    // Once settled: how the call ended.
    CallEnd end() const noexcept { return end_; }
    bool answered() const noexcept { return settled_ && end_ == CallEnd::answered; }
    // The steps told so far.
    size_t steps() const noexcept { return progress_.steps(); }
    // Once answered: the call's value, moved out (asked once); what the call threw is thrown here.
    R take() {
        const std::lock_guard lock(shared_->mutex);
        if (shared_->failure) std::rethrow_exception(shared_->failure);
        return std::move(*shared_->value);
    }

private:
    // How often a waiting thread looks again when the call did not finish (its silence is judged to about this).
    static constexpr std::chrono::milliseconds kLook{50};

    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        std::optional<R> value;
        std::exception_ptr failure;
    };

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<LaneCall> made_;
    CallProgress progress_;
    // The waiter's own.
    size_t seen_ = 0;
    std::chrono::steady_clock::time_point seenAt_;
    bool settled_ = false;
    CallEnd end_ = CallEnd::notAnswering;
};

} // namespace vellumin
