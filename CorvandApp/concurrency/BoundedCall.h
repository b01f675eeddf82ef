#pragma once
// A call into a file system that may not answer, made for the window's thread: the call runs on a detached thread of
// its own and the caller waits for its answer at most kFileSystemAnswerLimit. A FUSE server that is gone, a network
// share whose server went away or a disk that stopped answering leaves a status call, an open or a realpath in the
// kernel for ever; the thread that made it stays there, the window's thread does not.
//
// The call outlives the wait when the file system does not answer: it must own everything it reads (values captured
// by copy, never the store or a widget), and its answer is then dropped.

#include <atomic>
#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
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
    notAnswering,  // the limit passed first, or the call's lane still waits for an earlier one
    threadRefused, // no thread could start to make the call: corvand_thread_refused_text says why
};

// What the window's thread learnt of a bounded call: the call's value when it answered.
template <class R>
struct BoundedAnswer {
    CallEnd end = CallEnd::notAnswering;
    std::optional<R> value;
    bool answered() const noexcept { return end == CallEnd::answered; }
};

// Calls of one kind that repeat on their own (a check each time the window comes to the front): while the lane's
// earlier call has not returned, a new one is not made and reports notAnswering at once, so a dead mount costs the
// limit once and never piles up threads. Copies share the lane.
class CallLane {
public:
    bool waiting() const noexcept { return running_->load(); }
    // The flag the lane's running call clears when it returns.
    const std::shared_ptr<std::atomic<bool>>& running() const noexcept { return running_; }

private:
    std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// Runs `call` on a new detached thread and waits for it at most `limit`. An exception the call throws within the
// limit is thrown here, on the caller's thread. With a `lane` whose earlier call still runs, nothing is started.
// Never blocks longer than the limit; never throws ThreadRefused (a refused start is CallEnd::threadRefused). The
// call returns a value (not void).
template <class F>
auto callWithinLimit(F call, CallLane* lane = nullptr, std::chrono::milliseconds limit = kFileSystemAnswerLimit)
    -> BoundedAnswer<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    BoundedAnswer<R> answer;
    std::shared_ptr<std::atomic<bool>> running;
    if (lane) {
        if (lane->running()->exchange(true)) return answer; // the earlier call is still in the kernel
        running = lane->running();
    }
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    try {
        corvand::startThread([promise, running, call = std::move(call)]() mutable {
            try {
                promise->set_value(call());
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
            if (running) running->store(false);
        }).detach();
    } catch (const corvand::ThreadRefused&) {
        if (running) running->store(false);
        answer.end = CallEnd::threadRefused;
        return answer;
    }
    if (future.wait_for(limit) != std::future_status::ready) return answer;
    answer.value.emplace(future.get());
    answer.end = CallEnd::answered;
    return answer;
}

} // namespace vellumin
