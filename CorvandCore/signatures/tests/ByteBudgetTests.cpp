#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <memory>
#include <vector>

#include "signatures/ByteBudget.h"

using namespace corvand;
using namespace std::chrono_literals;

namespace {

// Waits (at most 120 s, a guard against a hang only) until `done` holds.
template <class Done>
bool eventually(Done done) {
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

} // namespace

TEST(ByteBudget, ALargeRequestWaitsForRoomAndIsServedInTurn) {
    ByteBudget budget(100);
    auto first = std::make_unique<ByteBudget::Hold>(budget, 60);
    std::atomic<bool> largeAsked = false, largeServed = false, smallAsked = false, smallServed = false,
                      smallSawLarge = false, firstLetGo = false, letGo = false;
    std::thread large([&] {
        largeAsked = true;
        const ByteBudget::Hold hold(budget, 60); // does not fit beside the first: waits
        largeServed = true;
        eventually([&] { return letGo.load(); });
    });
    ASSERT_TRUE(eventually([&] { return largeAsked.load(); }));
    std::this_thread::sleep_for(20ms);
    std::thread small([&] {
        smallAsked = true;
        const ByteBudget::Hold hold(budget, 10); // would fit now, but queues behind the large request
        // Served after the large request: the first hold is gone and the large one holds its 60 beside these 10. (The
        // large thread's own flag may not be set yet: it is set after its hold returns.)
        smallSawLarge = firstLetGo.load() && budget.held() == 70;
        smallServed = true;
    });
    ASSERT_TRUE(eventually([&] { return smallAsked.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(largeServed);
    EXPECT_FALSE(smallServed);
    EXPECT_EQ(budget.held(), 60);
    firstLetGo = true;
    first.reset();
    EXPECT_TRUE(eventually([&] { return smallServed.load(); }));
    EXPECT_TRUE(smallSawLarge);
    letGo = true;
    large.join();
    small.join();
    EXPECT_EQ(budget.held(), 0);
}

TEST(ByteBudget, HoldsAreBoundedByTheCapacity) {
    ByteBudget budget(1000);
    { // more than the whole budget takes the whole budget
        const ByteBudget::Hold hold(budget, 5000);
        EXPECT_EQ(hold.bytes(), 1000);
        EXPECT_EQ(budget.held(), 1000);
    }
    const ByteBudget::Hold none(budget, -3);
    EXPECT_EQ(none.bytes(), 0);
    // Many threads at once never hold more than the capacity together.
    std::atomic<int64_t> most = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const ByteBudget::Hold hold(budget, 100 + 97 * ((t + i) % 9));
                const int64_t now = budget.held();
                int64_t seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_LE(most, 1000);
    EXPECT_GT(most, 100);
    EXPECT_EQ(budget.held(), 0);
}
