// The shared pool keeps working when no new thread can start: its threads were all started at the beginning.
// A program of its own, so that no earlier test has left idle threads in the pool.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <QImage>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "common/testing/ThreadsCannotStart.h"
#include "concurrency/GuiHop.h"
#include "concurrency/PoolThreads.h"
#include "testing/EventLoop.h"

using namespace vellumin;
using vellumin::testing::waitUntil;
using namespace std::chrono_literals;

namespace {

TEST(PoolThreads, JobsAndImageWorkRunWhenNoThreadCanStart) {
    keepPoolThreads();
    QThreadPool* pool = QThreadPool::globalInstance();
    ASSERT_TRUE(waitUntil([&] { return pool->activeThreadCount() == 0; })); // the starting jobs are done

    corvand::testing::ThreadsCannotStart noThreads;
    // As many jobs as the pool has threads, all at once: each needs a thread of its own.
    const int threads = pool->maxThreadCount();
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    for (int i = 0; i < threads; ++i)
        pool->start([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            changed.wait_for(lock, vellumin::testing::kHangLimit, [&] { return arrived == threads; });
        });
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, vellumin::testing::kHangLimit, [&] { return arrived == threads; })) << arrived << " of " << threads;
    }
    ASSERT_TRUE(waitUntil([&] { return pool->activeThreadCount() == 0; }));

    // A background job answers on the event loop.
    QObject context;
    std::atomic<int> answer{0};
    runDetached(&context, [] { return 42; }, [&](Outcome<int> outcome) { answer = outcome.value.value_or(-1); });
    EXPECT_TRUE(waitUntil([&] { return answer.load() == 42; }));

    // Smooth scaling of a large image is split over the pool's threads; the calling thread waits for every piece.
    QImage large(2400, 2400, QImage::Format_ARGB32_Premultiplied);
    large.fill(Qt::darkCyan);
    const QImage small = large.scaled(600, 600, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_EQ(small.size(), QSize(600, 600));
    EXPECT_EQ(small.pixel(300, 300), large.pixel(1200, 1200));
}

} // namespace
