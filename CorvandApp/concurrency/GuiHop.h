#pragma once
// Hops from any thread back to the thread of a QObject (the GUI thread for the store), and coalesces floods of
// progress reports into at most one pending hop that carries the latest value.

#include <chrono>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

#include "concurrency/SerialWorker.h"

namespace vellumin {

// Runs `fn` on `context`'s thread through its event queue; nothing runs when the object is gone by then.
template <class F>
void hopTo(QObject* context, F&& fn) {
    QMetaObject::invokeMethod(context, std::forward<F>(fn), Qt::QueuedConnection);
}

// The text of a job's exception: a standard exception's what(), else a general sentence.
inline std::string errorText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

// What a job ended with: its value, or the exception it threw.
template <class R>
struct Outcome {
    std::optional<R> value;
    std::exception_ptr error;
    bool ok() const noexcept { return value.has_value(); }
};

// Runs `job` on the serial worker, then `then(Outcome<R>)` on `context`'s thread; `then` is dropped when the context
// is gone by then. When the worker's thread cannot start, the job never runs and `then` gets that refusal
// (corvand::ThreadRefused) as its error.
template <class Job, class Then>
void runOn(SerialWorker& worker, QObject* context, Job job, Then then) {
    using R = std::invoke_result_t<Job>;
    QPointer<QObject> guard(context);
    auto refused = std::make_shared<Then>(then);
    std::future<void> queued = worker.submit([guard, job = std::move(job), then = std::move(then)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>();
        try {
            outcome->value.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // The context may be destroyed on the window's thread while this runs: the hop goes to the application,
        // which outlives every context, and the guard is read on the window's thread only.
        if (QCoreApplication* application = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                application, [guard, outcome, then = std::move(then)]() mutable { if (guard) then(std::move(*outcome)); },
                Qt::QueuedConnection);
    });
    // The job catches everything it throws, so a future that is ready now with an error is a refused thread.
    if (queued.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    try {
        queued.get();
    } catch (const corvand::ThreadRefused&) {
        auto outcome = std::make_shared<Outcome<R>>();
        outcome->error = std::current_exception();
        QMetaObject::invokeMethod(
            context, [guard, outcome, refused]() mutable { if (guard) (*refused)(std::move(*outcome)); },
            Qt::QueuedConnection);
    } catch (...) {
    }
}

// Runs `job` on the shared thread pool, then `then(Outcome<R>)` on the GUI thread while `context` still exists. The
// reply is posted to the application object, which outlives every store, and the context is checked on the GUI thread:
// a store may go away while its job runs.
template <class Job, class Then> void runDetached(QObject* context, Job job, Then then) {
    using R = std::invoke_result_t<Job>;
    QPointer<QObject> guard(context);
    QThreadPool::globalInstance()->start([guard, job = std::move(job), then = std::move(then)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>();
        try {
            outcome->value.emplace(job());
        } catch (...) {
            outcome->error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, outcome, then]() mutable {
                if (guard)
                    then(std::move(*outcome));
            },
            Qt::QueuedConnection);
    });
}

// Runs `step` on `context`'s thread with a reply function and blocks the calling thread until the reply is given;
// returns `dropped` when the context is gone first or the step lets go of its reply without calling it. Call it only
// from a pool thread, never from the context's own thread.
template <class T>
T awaitOn(QObject* context, std::function<void(std::function<void(T)>)> step, T dropped) {
    auto answer = std::make_shared<std::promise<T>>();
    std::future<T> result = answer->get_future();
    QPointer<QObject> guard(context);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [guard, step = std::move(step), answer]() mutable {
            if (!guard) return;
            step([answer](T value) { answer->set_value(std::move(value)); });
        },
        Qt::QueuedConnection);
    answer.reset();
    try {
        return result.get();
    } catch (const std::future_error&) {
        return dropped;
    }
}

// Latest value plus one pending hop: post() from any thread stores the value and schedules a delivery only when none
// is pending, so a million posts cause few hops and the receiver always sees the newest value.
template <class T>
class Coalescer : public std::enable_shared_from_this<Coalescer<T>> {
public:
    template <class F>
    Coalescer(QObject* context, F&& deliver) : context_(context), deliver_(std::forward<F>(deliver)) {}

    void post(T value) {
        {
            std::lock_guard lock(mutex_);
            latest_ = std::move(value);
            if (pending_) return;
            pending_ = true;
        }
        auto self = this->shared_from_this();
        // A job may post after its worker and the context are gone, or while the context is being destroyed on the
        // window's thread: the hop goes to the application, and the guard is read on the window's thread only.
        QCoreApplication* application = QCoreApplication::instance();
        if (!application) return;
        QMetaObject::invokeMethod(
            application, [self, guard = context_] { if (guard) self->deliver(); }, Qt::QueuedConnection);
    }

private:
    void deliver() {
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            value.swap(latest_);
            pending_ = false;
        }
        if (value) deliver_(std::move(*value));
    }

    QPointer<QObject> context_; // made on the context's thread, so a post after the context is gone finds it null
    std::function<void(T)> deliver_;
    std::mutex mutex_;
    std::optional<T> latest_;
    bool pending_ = false;
};

} // namespace vellumin
