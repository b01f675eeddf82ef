#include "concurrency/PoolThreads.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QThreadPool>

namespace vellumin {

void keepPoolThreads() { keepPoolThreads(*QThreadPool::globalInstance()); }

void keepPoolThreads(QThreadPool& shared) {
    QThreadPool* pool = &shared;
    pool->setExpiryTimeout(-1); // a started thread waits for work for ever
    // The pool makes a new thread for a job only while none is idle, so as many jobs as it has threads, each held
    // until all have arrived, bring up every thread. A thread that cannot start now loses only its own wait, which
    // gives up after a while.
    struct Gate {
        std::mutex mutex;
        std::condition_variable arrived;
        int waiting = 0;
    };
    auto gate = std::make_shared<Gate>();
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->start([gate, threads] {
            std::unique_lock lock(gate->mutex);
            if (++gate->waiting == threads) gate->arrived.notify_all();
            gate->arrived.wait_for(lock, std::chrono::seconds(5), [&] { return gate->waiting == threads; });
        });
}

} // namespace vellumin
