#pragma once
// A serial worker: one thread and a FIFO of jobs, so jobs run one at a time in the order they were given.
//
// submit() returns at once with a future of the job's result; a job's exception reaches whoever waits on the future.
// Whoever needs the result on the GUI thread hops back with a queued call (see GuiHop.h); the worker itself never
// touches GUI objects. Destroying the worker lets the running job finish, drops the jobs not yet started (their futures
// report broken promises) and joins the thread.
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
    // Queues `job`, starting the thread first when none runs; throws corvand::ThreadRefused when it cannot start.
    void enqueue(std::function<void()> job);
    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    corvand::Thread thread_; // guarded by mutex_
};

} // namespace vellumin
