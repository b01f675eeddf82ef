#pragma once
// A MountBatch seen through from the window's thread: the window waits for it while it settles quickly, as it waits
// for any call within the file-system limit, and hands work that is still progressing to a timer on its own thread,
// so a long batch runs to its end off the window's thread while the window goes on, told how far it got.

#include <chrono>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "concurrency/MountBatch.h"

namespace vellumin {

// How long the window's thread waits for a batch before handing it to a timer: past the file-system limit, so a batch
// of which every mount either answered or stopped answering is settled while the window waits, as one call is.
inline constexpr std::chrono::milliseconds kBatchWindowWait = kFileSystemAnswerLimit + std::chrono::milliseconds(250);

// Settles `batch` and runs `done` with it on `owner`'s (the window's) thread: at once when it settles within
// kBatchWindowWait, else from a timer, `progress` told about every half second meanwhile. Nothing runs when `owner`
// is gone first.
template <class R>
void whenSettled(QObject* owner, std::shared_ptr<MountBatch<R>> batch,
                 std::function<void(const MountBatch<R>&)> progress, std::function<void(MountBatch<R>&)> done,
                 std::chrono::milliseconds windowWait = kBatchWindowWait) {
    if (batch->waitSettled(windowWait)) {
        done(*batch);
        return;
    }
    if (progress) progress(*batch);
    auto* timer = new QTimer(owner);
    timer->setInterval(50);
    auto told = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    QObject::connect(timer, &QTimer::timeout, owner, [timer, batch, progress, done, told] {
        if (!batch->settle()) {
            const auto now = std::chrono::steady_clock::now();
            if (progress && now - *told >= std::chrono::milliseconds(500)) {
                *told = now;
                progress(*batch);
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        done(*batch);
    });
    timer->start();
}

} // namespace vellumin
