#pragma once
// Test helpers that drive the Qt event loop.

#include <chrono>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace vellumin::testing {

// How long a test waits for something that must happen. It only catches a hang: a slow or busy machine may take
// many times longer than a quiet one, so no test waits less for what it expects to happen.
inline constexpr std::chrono::seconds kHangLimit{120};

// Processes events until `done` holds or `limit` passes; returns whether it held.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kHangLimit) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Processes events for `span`, and at least twice: a thread that was not scheduled for the whole span (a busy
// machine) still runs what was posted before the call and what that posted in turn.
inline void spin(std::chrono::milliseconds span) {
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    } while (timer.elapsed() < span.count());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace vellumin::testing
