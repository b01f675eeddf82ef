#include "concurrency/SerialWorker.h"

namespace vellumin {

SerialWorker::SerialWorker() = default;

SerialWorker::~SerialWorker() {
    std::deque<std::function<void()>> dropped; // destroyed outside the lock: a job's captures may be large
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        dropped.swap(queue_->jobs);
    }
    queue_->wake.notify_all();
}

void SerialWorker::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(queue_->mutex);
        if (!queue_->running) {
            // The thread holds the queue, never the worker: it ends on its own after the worker is gone.
            corvand::startThread([queue = queue_] { run(queue); }).detach();
            queue_->running = true;
        }
        queue_->jobs.push_back(std::move(job));
    }
    queue_->wake.notify_one();
}

size_t SerialWorker::waiting() const {
    std::lock_guard lock(queue_->mutex);
    return queue_->jobs.size();
}

void SerialWorker::run(const std::shared_ptr<Queue>& queue) {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(queue->mutex);
            queue->wake.wait(lock, [&] { return queue->stopping || !queue->jobs.empty(); });
            if (queue->stopping) return;
            job = std::move(queue->jobs.front());
            queue->jobs.pop_front();
        }
        job();
    }
}

} // namespace vellumin
