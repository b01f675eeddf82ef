#include "concurrency/SerialWorker.h"

namespace vellumin {

SerialWorker::SerialWorker() = default;

SerialWorker::~SerialWorker() {
    corvand::Thread thread;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
        thread = std::move(thread_);
    }
    wake_.notify_all();
    thread.join();
}

void SerialWorker::enqueue(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) thread_ = corvand::startThread([this] { run(); });
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

size_t SerialWorker::waiting() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void SerialWorker::run() {
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

} // namespace vellumin
