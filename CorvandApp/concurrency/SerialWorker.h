#pragma once
// A serial worker: one thread and a FIFO of jobs, so jobs run one at a time in the order they were given.
//
// submit() returns at once with a future of the job's result; a job's exception reaches whoever waits on the future.
// Whoever needs the result on the GUI thread hops back with a queued call (see GuiHop.h); the worker itself never
// touches GUI objects. Destroying the worker drops the jobs not yet started (their futures report broken promises) and
// returns at once: a running job may be a call into a file system that never answers, so it is never waited for. It
// finishes on its own and its thread ends after it. A job must therefore own everything it reads (values and shared
// pointers captured by copy, never a store or a widget by reference); what it hands back reaches the GUI thread only
// through a guarded hop (runOn), which drops it when its receiver is gone.
//
// The thread starts with the first job, and again with a later one when the system refused it: a job given while no
// thread can start is not run, and its future holds corvand::ThreadRefused, whose text says why.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <type_traits>

#include <filewalk/thread.h>

namespace vellumin {

class SerialWorker {
public:
    SerialWorker();
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    template <class F>
    auto submit(F&& job) -> std::future<std::invoke_result_t<F>> {
        using R = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(job));
        auto future = task->get_future();
        try {
            enqueue([task] { (*task)(); });
        } catch (const corvand::ThreadRefused&) {
            std::promise<R> refused;
            refused.set_exception(std::current_exception());
            return refused.get_future();
        }
        return future;
    }

    // Jobs waiting to start (not counting the running one).
    size_t waiting() const;

private:
    // What the thread shares with the worker: it outlives the worker while a job still runs.
    struct Queue {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> jobs;
        bool stopping = false;
        bool running = false; // a thread serves the queue
    };

    // Queues `job`, starting the thread first when none runs; throws corvand::ThreadRefused when it cannot start.
    void enqueue(std::function<void()> job);
    static void run(const std::shared_ptr<Queue>& queue);

    std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
};

} // namespace vellumin
