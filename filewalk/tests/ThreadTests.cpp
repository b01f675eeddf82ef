#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>

#include <filewalk/thread.h>

namespace {

void* countRun(void* argument) {
    ++*static_cast<std::atomic<int>*>(argument);
    return nullptr;
}

} // namespace

// The test seam refuses as many starts as it is told, as the system does, and nothing of a refused start runs.
TEST(ThreadStart, RefusedStartsRunNothingAndSayWhyInTheProgramsWords) {
    std::atomic<int> runs{0};
    corvand_thread_refuse_next(2);
    pthread_t thread{};
    EXPECT_EQ(corvand_thread_start(&thread, countRun, &runs), EAGAIN);
    try {
        corvand::startThread([&runs] { ++runs; });
        ADD_FAILURE() << "the second start was not refused";
    } catch (const corvand::ThreadRefused& refused) {
        EXPECT_EQ(refused.code(), std::errc::resource_unavailable_try_again);
        EXPECT_EQ(std::string(refused.what()), corvand_thread_refused_text);
    }
    ASSERT_EQ(corvand_thread_start(&thread, countRun, &runs), 0);
    pthread_join(thread, nullptr);
    corvand::startThread([&runs] { ++runs; }).join();
    EXPECT_EQ(runs.load(), 2);
}

// A started thread is joined when its handle goes, like std::jthread; a moved-from handle joins nothing.
TEST(ThreadStart, AHandleJoinsItsThreadWhenItGoes) {
    std::atomic<bool> ran{false};
    {
        corvand::Thread first = corvand::startThread([&ran] { ran = true; });
        corvand::Thread second = std::move(first);
        EXPECT_FALSE(first.joinable());
        EXPECT_TRUE(second.joinable());
    }
    EXPECT_TRUE(ran.load());
}
