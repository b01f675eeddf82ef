#pragma once
// A call into a file system that may not answer, made for the window's thread: the call runs on a detached thread of
// its own and the caller waits for its answer at most kFileSystemAnswerLimit. A FUSE server that is gone, a network
// share whose server went away or a disk that stopped answering leaves a status call, an open or a realpath in the
// kernel for ever; the thread that made it stays there, the window's thread does not.
//
// The call outlives the wait when the file system does not answer: it must own everything it reads (values captured
// by copy, never the store or a widget), and its answer is then dropped.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <filewalk/thread.h>

namespace vellumin {

// How long the window's thread waits for a file system to answer one call (or one batch of calls). A local file
// system answers in microseconds, a healthy network share within a few round trips; a USB disk or a network share
// that was idle answers within about a second. The wait stays well below the few seconds after which a desktop
// calls a window "not responding". A disk asleep that needs longer to spin up is woken by the call itself (which
// carries on after the wait), so the refusal's "try again" then finds it answering.
inline constexpr std::chrono::milliseconds kFileSystemAnswerLimit{2000};

// How a bounded call ended.
enum class CallEnd {
    answered,      // the call returned (or threw) within the limit
    notAnswering,  // the limit passed first, or the call's lane still waits for an earlier one that did not answer
    threadRefused, // no thread could start to make the call: corvand_thread_refused_text says why
};

// What the window's thread learnt of a bounded call: the call's value when it answered.
template <class R>
struct BoundedAnswer {
    CallEnd end = CallEnd::notAnswering;
    std::optional<R> value;
    // For a call made on a mount (callOnMount): the mount point of the mount it reached, or of the silent one met on
    // the way; "" when none is known.
    std::string mountPoint;
    bool answered() const noexcept { return end == CallEnd::answered; }
};

// Calls of one kind, or into one mount, that may repeat (a check each time the window comes to the front, a try again
// after a refusal): while a call of the lane that did not answer within its limit is still in the kernel, a new one is
// not made and reports notAnswering at once, so a dead mount costs the limit once and never piles up threads. A call
// that answered, or one still within its limit, never keeps the lane from the next call. Copies share the lane.
class CallLane {
public:
    // True while a call of the lane that was given up on has not returned.
    bool waiting() const noexcept { return stuck_->load() > 0; }

private:
    friend class LaneCall;
    std::shared_ptr<std::atomic<int>> stuck_ = std::make_shared<std::atomic<int>>(0);
};

// One call made on a lane (or on none): the call says when it returned, its waiter when it gave up on it. Whichever
// comes second settles the lane, so a call that returns just as its waiter gives up never leaves the lane waiting.
class LaneCall {
public:
    explicit LaneCall(const CallLane* lane) : stuck_(lane ? lane->stuck_ : nullptr) {}
    LaneCall(const LaneCall&) = delete;
    LaneCall& operator=(const LaneCall&) = delete;

    // The call returned: its lane is free of it.
    void returned() noexcept {
        if (state_.exchange(kReturned) == kGivenUp && stuck_) stuck_->fetch_sub(1);
    }
    // The waiter stops waiting: until the call returns, its lane waits.
    void giveUp() noexcept {
        int running = kRunning;
        if (state_.compare_exchange_strong(running, kGivenUp) && stuck_) stuck_->fetch_add(1);
    }

private:
    static constexpr int kRunning = 0, kReturned = 1, kGivenUp = 2;
    std::shared_ptr<std::atomic<int>> stuck_;
    std::atomic<int> state_{kRunning};
};

// Looks at work under way until `settled()` says it is over or `patience` has passed, resting at most `look` between
// looks in `rest(duration)`, which returns early when the work moves on; true when it was settled.
template <class Settled, class Rest>
bool lookUntilSettled(std::chrono::milliseconds patience, std::chrono::milliseconds look, Settled settled, Rest rest) {
    const auto until = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (settled()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        rest(std::min<std::chrono::steady_clock::duration>(until - now, look));
    }
}

// Runs `call` on a new detached thread and waits for it at most `limit`. An exception the call throws within the
// limit is thrown here, on the caller's thread. With a `lane` that waits for an earlier call, nothing is started.
// Never blocks longer than the limit; never throws ThreadRefused (a refused start is CallEnd::threadRefused). The
// call returns a value (not void).
template <class F>
auto callWithinLimit(F call, CallLane* lane = nullptr, std::chrono::milliseconds limit = kFileSystemAnswerLimit)
    -> BoundedAnswer<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    BoundedAnswer<R> answer;
    if (lane && lane->waiting()) return answer; // an earlier call is still in the kernel
    auto made = std::make_shared<LaneCall>(lane);
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    try {
        corvand::startThread([promise, made, call = std::move(call)]() mutable {
            // The lane is settled before the answer can be seen: a caller that got the answer may make the lane's
            // next call at once.
            std::optional<R> value;
            std::exception_ptr failure;
            try {
                value.emplace(call());
            } catch (...) {
                failure = std::current_exception();
            }
            made->returned();
            if (failure)
                promise->set_exception(std::move(failure));
            else
                promise->set_value(std::move(*value));
        }).detach();
    } catch (const corvand::ThreadRefused&) {
        answer.end = CallEnd::threadRefused;
        return answer;
    }
    if (future.wait_for(limit) != std::future_status::ready) {
        made->giveUp();
        return answer;
    }
    answer.value.emplace(future.get());
    answer.end = CallEnd::answered;
    return answer;
}

} // namespace vellumin
