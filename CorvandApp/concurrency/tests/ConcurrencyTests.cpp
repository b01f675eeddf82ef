#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/testing/ThreadsCannotStart.h"
#include "concurrency/BatchOnWindow.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/MountBatch.h"
#include "concurrency/ProgressingCall.h"
#include "concurrency/GuiHop.h"
#include "concurrency/JobWatch.h"
#include "concurrency/SerialWorker.h"
#include "testing/EventLoop.h"

using namespace vellumin;
using namespace std::chrono_literals;

TEST(SerialWorker, RunsJobsOneAtATimeInOrder) {
    SerialWorker worker;
    std::atomic<int> running{0};
    std::atomic<int> overlap{0};
    std::vector<int> order;
    std::mutex m;
    std::vector<std::future<int>> futures;
    for (int i = 0; i < 20; ++i) {
        futures.push_back(worker.submit([&, i] {
            if (running.fetch_add(1) != 0) overlap++;
            std::this_thread::sleep_for(1ms);
            {
                std::lock_guard lock(m);
                order.push_back(i);
            }
            running.fetch_sub(1);
            return i * i;
        }));
    }
    for (int i = 0; i < 20; ++i) EXPECT_EQ(futures[i].get(), i * i);
    EXPECT_EQ(overlap.load(), 0);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[i], i);
}

// A job that does not return (a call into a file system that never answers) is never waited for: destroying the
// worker returns while it runs, drops the job queued behind it, and the running job still ends on its own later.
TEST(SerialWorker, DestroyingItNeverWaitsForTheRunningJob) {
    auto worker = std::make_unique<SerialWorker>();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    std::atomic<bool> started{false};
    std::future<int> running = worker->submit([&started, released] {
        started = true;
        released.wait();
        return 7;
    });
    std::future<int> queued = worker->submit([] { return 8; });
    while (!started) std::this_thread::sleep_for(1ms);

    std::promise<void> destroyed;
    std::future<void> gone = destroyed.get_future();
    std::thread destroying([&] {
        worker.reset();
        destroyed.set_value();
    });
    const bool returned = gone.wait_for(60s) == std::future_status::ready; // a guard only
    release->set_value(); // lets a worker that waited go, so a failure ends
    destroying.join();
    EXPECT_TRUE(returned) << "the worker's destruction waited for its running job";
    EXPECT_THROW(queued.get(), std::future_error);
    EXPECT_EQ(running.get(), 7);
}

TEST(SerialWorker, ExceptionsReachTheCaller) {
    SerialWorker worker;
    auto f = worker.submit([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_THROW(f.get(), std::runtime_error);
    EXPECT_EQ(worker.submit([] { return 3; }).get(), 3);
}

TEST(GuiHop, RunOnDeliversValueOrErrorOnTheContextThread) {
    SerialWorker worker;
    QObject context;
    std::optional<int> value;
    bool failed = false;
    const auto gui = QThread::currentThread();
    bool onGui = false;
    runOn(worker, &context, [] { return 7; }, [&](Outcome<int> o) {
        onGui = QThread::currentThread() == gui;
        value = o.value;
    });
    runOn(worker, &context, []() -> int { throw std::runtime_error("x"); }, [&](Outcome<int> o) {
        failed = !o.ok() && o.error;
    });
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return value && failed; }));
    EXPECT_EQ(*value, 7);
    EXPECT_TRUE(onGui);
}

// While the system refuses new threads, a job given to a worker is not run and says why in the program's words, on
// the context's thread; the worker starts its thread with a later job.
TEST(SerialWorker, AThreadThatCannotStartFailsItsJobsUntilOneCan) {
    QObject context;
    std::optional<std::string> error;
    bool ran = false;
    std::optional<SerialWorker> worker;
    {
        corvand::testing::ThreadsCannotStart noThreads;
        ASSERT_NO_THROW(worker.emplace());
        auto refused = worker->submit([&ran] { ran = true; });
        EXPECT_THROW(refused.get(), corvand::ThreadRefused);
        runOn(*worker, &context, [&ran] { ran = true; return 1; },
              [&](Outcome<int> o) { error = o.ok() ? "" : errorText(o.error); });
    }
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return error.has_value(); }));
    EXPECT_EQ(*error, corvand_thread_refused_text);
    EXPECT_FALSE(ran);
    EXPECT_EQ(worker->submit([] { return 3; }).get(), 3);
}

TEST(GuiHop, CoalescerDeliversTheLatestValueWithFewHops) {
    QObject context;
    std::vector<int> seen;
    auto coalescer = std::make_shared<Coalescer<int>>(&context, [&](int v) { seen.push_back(v); });
    std::thread producer([&] {
        for (int i = 1; i <= 100000; ++i) coalescer->post(i);
    });
    producer.join();
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return !seen.empty() && seen.back() == 100000; }));
    EXPECT_LT(seen.size(), 1000u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
}

// A bounded call gives its value or its exception when it answers in time, reports a call that does not as not
// answering (the call carries on, and its answer is dropped), and a refused thread as such, never as an exception.
TEST(BoundedCall, AnswersInTimeOrSaysWhyNot) {
    const auto answered = callWithinLimit([] { return 7; });
    EXPECT_EQ(answered.end, CallEnd::answered);
    EXPECT_EQ(answered.value, 7);
    EXPECT_THROW(callWithinLimit([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);

    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = release->get_future().share();
    const auto stuck = callWithinLimit([held] { held.wait(); return 1; }, nullptr, 20ms);
    EXPECT_EQ(stuck.end, CallEnd::notAnswering);
    EXPECT_FALSE(stuck.value);
    release->set_value();

    corvand::testing::ThreadsCannotStart noThreads;
    bool ran = false;
    const auto refused = callWithinLimit([&ran] {
        ran = true;
        return true;
    });
    EXPECT_EQ(refused.end, CallEnd::threadRefused);
    EXPECT_FALSE(ran);
}

// While a lane's call is stuck, the next call of the lane is not made and reports not answering at once; once the
// stuck call returns, the lane makes calls again, and a refused start leaves it free.
TEST(BoundedCall, ALaneMakesOneCallAtATime) {
    CallLane lane;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = release->get_future().share();
    std::atomic<int> calls{0};
    EXPECT_EQ(callWithinLimit([held, &calls] { ++calls; held.wait(); return 1; }, &lane, 20ms).end,
              CallEnd::notAnswering);
    EXPECT_TRUE(lane.waiting());
    EXPECT_EQ(callWithinLimit([&calls] { return ++calls; }, &lane).end, CallEnd::notAnswering);
    release->set_value();
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return !lane.waiting(); }));
    EXPECT_EQ(calls.load(), 1);
    {
        corvand::testing::ThreadsCannotStart noThreads;
        EXPECT_EQ(callWithinLimit([] { return 1; }, &lane).end, CallEnd::threadRefused);
    }
    EXPECT_FALSE(lane.waiting());
    EXPECT_EQ(callWithinLimit([] { return 2; }, &lane).value, 2);
}

// A lane whose call answered is free for the next call at once: calls made back to back, with no wait between them,
// are all made, each answering with its own value, also when the call throws.
TEST(BoundedCall, ALaneIsFreeAsSoonAsItsCallAnswered) {
    CallLane lane;
    int made = 0;
    for (int i = 0; i < 200; ++i) {
        const auto answer = callWithinLimit([i] { return i; }, &lane);
        EXPECT_EQ(answer.end, CallEnd::answered) << "call " << i;
        if (answer.answered() && *answer.value == i) ++made;
    }
    EXPECT_EQ(made, 200);
    for (int i = 0; i < 50; ++i)
        EXPECT_THROW(callWithinLimit([]() -> int { throw std::runtime_error("x"); }, &lane), std::runtime_error);
    EXPECT_EQ(callWithinLimit([] { return 3; }, &lane).value, 3);
}

namespace {

// Three mounts as the kernel lists them; the batch asks no file system, the judge stands in for its calls.
const corvand::MountTable kThreeMounts = corvand::MountTable::parse(
    "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
    "2 1 0:40 / /mnt/slow rw - fuse.slow slow rw\n"
    "3 1 0:41 / /mnt/dead rw - fuse.sshfs dead rw\n");

} // namespace

// A batch is bounded by silence, not by its length: a mount whose items keep answering runs to its end however long
// it takes, a mount that stops answering is given up after the limit with the items it answered kept, and the items
// of the other mounts are answered all the same.
TEST(MountBatch, GivesUpOnlyOnAMountThatStoppedAnswering) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = release->get_future().share();
    std::vector<std::string> paths;
    for (int i = 0; i < 30; ++i) paths.push_back("/mnt/slow/item-" + std::to_string(i));
    paths.push_back("/home/ann/a");
    paths.push_back("/mnt/dead/first");
    paths.push_back("/mnt/dead/second");
    paths.push_back("/home/ann/b");
    MountLanes lanes;
    auto batch = std::make_shared<MountBatch<std::string>>(paths, kThreeMounts, lanes, [paths, held](size_t i) {
        const std::string& path = paths[i];
        // Each slow item takes a twentieth of the limit: the slow mount as a whole takes one and a half limits.
        if (path.starts_with("/mnt/slow/")) std::this_thread::sleep_for(50ms);
        if (path == "/mnt/dead/second") held.wait();
        return "judged " + path;
    });
    const bool settled = batch->waitSettled(60s, 1s);
    release->set_value();
    ASSERT_TRUE(settled);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        if (paths[i] == "/mnt/dead/second") {
            EXPECT_EQ(batch->endOf(i), CallEnd::notAnswering);
            EXPECT_EQ(batch->take(i), std::nullopt);
            EXPECT_EQ(batch->mountPointOf(i), "/mnt/dead");
        } else {
            EXPECT_EQ(batch->endOf(i), CallEnd::answered);
            EXPECT_EQ(batch->take(i), "judged " + paths[i]);
        }
    }
}

// A mount given up on keeps its lane waiting while its call is in the kernel: a later batch makes no call into it and
// reports its items as not answering at once, while the other mounts are asked; once the call returns, the mount is
// asked again.
TEST(MountBatch, AMountStillInTheKernelIsNotAskedAgain) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = release->get_future().share();
    auto calls = std::make_shared<std::atomic<int>>(0);
    MountLanes lanes;
    const std::vector<std::string> paths{"/mnt/dead/a", "/srv/b"};
    const auto judge = [paths, held, calls](size_t i) {
        ++*calls;
        if (paths[i].starts_with("/mnt/dead/")) held.wait();
        return static_cast<int>(i);
    };
    MountBatch<int> first(paths, kThreeMounts, lanes, judge);
    ASSERT_TRUE(first.waitSettled(60s, 1s));
    EXPECT_EQ(first.endOf(0), CallEnd::notAnswering);
    EXPECT_EQ(first.take(1), 1);
    EXPECT_TRUE(lanes.laneFor(kThreeMounts, "/mnt/dead/x").waiting());
    EXPECT_FALSE(lanes.laneFor(kThreeMounts, "/srv").waiting());

    const int before = calls->load();
    MountBatch<int> second(paths, kThreeMounts, lanes, judge);
    ASSERT_TRUE(second.waitSettled(60s, 1s));
    EXPECT_EQ(second.endOf(0), CallEnd::notAnswering);
    EXPECT_EQ(second.take(1), 1);
    EXPECT_EQ(calls->load(), before + 1) << "only the answering mount was asked";

    release->set_value();
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return !lanes.laneFor(kThreeMounts, "/mnt/dead/x").waiting(); }));
    MountBatch<int> third({"/mnt/dead/again"}, kThreeMounts, lanes, [](size_t) { return 7; });
    ASSERT_TRUE(third.waitSettled(60s));
    EXPECT_EQ(third.take(0), 7);
}

// The window's side: a batch that settles while the window waits is done at once; one still progressing is handed to
// a timer, told as it goes, and done on the window's thread when it ends.
TEST(MountBatch, ALongBatchIsDoneOffTheWindowsWait) {
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i) paths.push_back("/data/" + std::to_string(i));
    MountLanes lanes;
    QObject owner;
    auto quick = std::make_shared<MountBatch<int>>(paths, kThreeMounts, lanes, [](size_t i) { return int(i); });
    bool quickDone = false;
    whenSettled<int>(&owner, quick, {}, [&](MountBatch<int>& b) { quickDone = b.take(39) == 39; }, 60s);
    EXPECT_TRUE(quickDone);

    auto slow = std::make_shared<MountBatch<int>>(paths, kThreeMounts, lanes, [](size_t i) {
        std::this_thread::sleep_for(10ms);
        return int(i);
    });
    int told = 0;
    bool slowDone = false;
    whenSettled<int>(&owner, slow, [&](const MountBatch<int>&) { ++told; },
                     [&](MountBatch<int>& b) { slowDone = b.endOf(39) == CallEnd::answered; }, 1ms);
    EXPECT_FALSE(slowDone);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return slowDone; }));
    EXPECT_GE(told, 1);
}

// A call that tells its steps runs to its end however long it takes in all, each step coming well within the limit;
// one that stops telling is given up after the limit (its lane waits until it returns); a refused thread and what the
// call throws are told as such.
TEST(ProgressingCall, GivesUpOnlyOnSilenceNotOnLongWork) {
    constexpr auto kLimit = 100ms;
    auto working = std::make_shared<ProgressingCall<int>>([](const CallProgress& progress) {
        for (int i = 0; i < 40; ++i) { // about four times the limit in all
            std::this_thread::sleep_for(10ms);
            progress.step();
        }
        return 7;
    });
    ASSERT_TRUE(working->waitSettled(60s, kLimit));
    ASSERT_TRUE(working->answered());
    EXPECT_EQ(working->steps(), 40u);
    EXPECT_EQ(working->take(), 7);

    CallLane lane;
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> held = release->get_future().share();
    auto silent = std::make_shared<ProgressingCall<int>>(
        [held](const CallProgress& progress) {
            progress.step();
            held.wait();
            return 1;
        },
        &lane);
    ASSERT_TRUE(silent->waitSettled(60s, kLimit));
    EXPECT_EQ(silent->end(), CallEnd::notAnswering);
    EXPECT_TRUE(lane.waiting());
    EXPECT_EQ(ProgressingCall<int>([](const CallProgress&) { return 2; }, &lane).end(), CallEnd::notAnswering);
    release->set_value();
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return !lane.waiting(); }));

    auto throwing = std::make_shared<ProgressingCall<int>>([](const CallProgress&) -> int { throw std::runtime_error("x"); });
    ASSERT_TRUE(throwing->waitSettled(60s, kLimit));
    ASSERT_TRUE(throwing->answered());
    EXPECT_THROW(throwing->take(), std::runtime_error);

    corvand::testing::ThreadsCannotStart noThreads;
    bool ran = false;
    ProgressingCall<bool> refused([&ran](const CallProgress&) { return ran = true; });
    EXPECT_TRUE(refused.settle(kLimit));
    EXPECT_EQ(refused.end(), CallEnd::threadRefused);
    EXPECT_FALSE(ran);
}

// A job that keeps polling its control is never ended, however long it runs; one that goes silent, or that was
// stopped and does not end, is ended once from the watch's side; a finished watch ends nothing.
TEST(JobWatch, EndsASilentOrStoppedJobAndNeverAProgressingOne) {
    const auto ends = [](corvand::ScanControlPtr control, std::chrono::milliseconds silence) {
        auto count = std::make_shared<int>(0);
        auto* watch = new JobWatch(nullptr, std::move(control), [count] { ++*count; }, silence);
        return std::pair(std::unique_ptr<JobWatch>(watch), count);
    };
    {
        SCOPED_TRACE("progressing past the limit");
        const auto control = corvand::makeScanControl();
        auto [watch, count] = ends(control, 3s);
        const auto until = std::chrono::steady_clock::now() + 4s;
        while (std::chrono::steady_clock::now() < until) {
            (void)control->cancelled();
            vellumin::testing::spin(10ms);
        }
        EXPECT_EQ(*count, 0);
        EXPECT_FALSE(watch->finished());
    }
    {
        SCOPED_TRACE("silent");
        auto [watch, count] = ends(corvand::makeScanControl(), 300ms);
        EXPECT_TRUE(vellumin::testing::waitUntil([&] { return *count > 0; }));
        vellumin::testing::spin(600ms);
        EXPECT_EQ(*count, 1);
    }
    {
        SCOPED_TRACE("stopped and not ending");
        const auto control = corvand::makeScanControl();
        auto [watch, count] = ends(control, 1h);
        control->cancel();
        EXPECT_TRUE(vellumin::testing::waitUntil([&] { return *count > 0; }));
    }
    {
        SCOPED_TRACE("finished");
        auto [watch, count] = ends(corvand::makeScanControl(), 100ms);
        watch->finish();
        vellumin::testing::spin(500ms);
        EXPECT_EQ(*count, 0);
    }
}
