#pragma once
// A MountBatch, or one call that tells its progress, seen through from the window's thread: the window waits for it
// while it settles quickly, as it waits for any call within the file-system limit, and hands work that is still
// progressing to a timer on its own thread, so long work runs to its end off the window's thread while the window goes
// on, told how far it got.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "concurrency/MountBatch.h"
#include "concurrency/ProgressingCall.h"

namespace vellumin {

// How long the window's thread waits for a batch before handing it to a timer: past the file-system limit, so a batch
// of which every mount either answered or stopped answering is settled while the window waits, as one call is.
inline constexpr std::chrono::milliseconds kBatchWindowWait = kFileSystemAnswerLimit + std::chrono::milliseconds(250);

// Settles `work` (a MountBatch or a ProgressingCall: anything that settles by silence) and runs `done` with it on
// `owner`'s (the window's) thread: at once when it settles within `windowWait`, else from a timer, `progress` told about
// every half second meanwhile. Nothing runs when `owner` is gone first.
template <class Work>
void settleOnWindow(QObject* owner, std::shared_ptr<Work> work, std::function<void(const Work&)> progress,
                    std::function<void(Work&)> done, std::chrono::milliseconds windowWait = kBatchWindowWait) {
    if (work->waitSettled(windowWait)) {
        done(*work);
        return;
    }
    if (progress) progress(*work);
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    auto told = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    QObject::connect(timer, &QTimer::timeout, owner, [timer, work, progress, done, told] {
        if (!work->settle()) {
            const auto now = std::chrono::steady_clock::now();
            if (progress && now - *told >= std::chrono::milliseconds(500)) {
                *told = now;
                progress(*work);
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        done(*work);
    });
    timer->start();
}

// Settles `batch` and runs `done` with it on `owner`'s (the window's) thread: at once when it settles within
// kBatchWindowWait, else from a timer, `progress` told about every half second meanwhile. Nothing runs when `owner`
// is gone first.
template <class R>
void whenSettled(QObject* owner, std::shared_ptr<MountBatch<R>> batch,
                 std::function<void(const MountBatch<R>&)> progress, std::function<void(MountBatch<R>&)> done,
                 std::chrono::milliseconds windowWait = kBatchWindowWait) {
    settleOnWindow<MountBatch<R>>(owner, std::move(batch), std::move(progress), std::move(done), windowWait);
}

// The same for one call that tells its progress: the window waits for it while it answers quickly, and a call that
// keeps progressing past that is seen through from a timer.
template <class R>
void whenAnswered(QObject* owner, std::shared_ptr<ProgressingCall<R>> call,
                  std::function<void(const ProgressingCall<R>&)> progress, std::function<void(ProgressingCall<R>&)> done,
                  std::chrono::milliseconds windowWait = kBatchWindowWait) {
    settleOnWindow<ProgressingCall<R>>(owner, std::move(call), std::move(progress), std::move(done), windowWait);
}

} // namespace vellumin
