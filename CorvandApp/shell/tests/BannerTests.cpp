#include <gtest/gtest.h>

#include "shell/NoticeBanner.h"
#include "shell/tests/ManualClock.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
using vellumin::testing::ManualClock;



TEST_F(StoreTest, TransientBannerClearsFourSecondsAfterItsNotice) {
    AppStore& s = makeStore();
    auto clock = std::make_shared<ManualClock::State>();
    BannerTimer timer(s, std::make_unique<ManualClock>(clock));

    s.notify("first", true);
    ManualClock::advance(*clock, 3000ms);
    ASSERT_TRUE(s.banner->has_value());
    s.notify("second", true); // 3 s later: the first wait is cancelled, the second gets its own 4 s
    ManualClock::advance(*clock, 1000ms);
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "second");
    ManualClock::advance(*clock, 2999ms);
    EXPECT_TRUE(s.banner->has_value());
    ManualClock::advance(*clock, 1ms);
    EXPECT_FALSE(s.banner->has_value());
}

TEST_F(StoreTest, LastingBannersStayAndHiddenBannersWaitAgainInFull) {
    AppStore& s = makeStore();
    auto clock = std::make_shared<ManualClock::State>();
    BannerTimer timer(s, std::make_unique<ManualClock>(clock));

    s.notify("stays", false);
    ManualClock::advance(*clock, 60000ms);
    EXPECT_TRUE(s.banner->has_value());

    // A transient one replaces it; it is hidden after 3 s (the cleanup review opened), then shown again.
    s.notify("goes", true);
    ManualClock::advance(*clock, 3000ms);
    timer.setShown(false);
    ManualClock::advance(*clock, 10000ms);
    ASSERT_TRUE(s.banner->has_value());
    timer.setShown(true);
    ManualClock::advance(*clock, 3999ms);
    EXPECT_TRUE(s.banner->has_value());
    ManualClock::advance(*clock, 1ms);
    EXPECT_FALSE(s.banner->has_value());

    // Dismissed by hand before its time: the wait stops and a later banner is untouched by it.
    s.notify("dismissed", true);
    s.banner.set(std::nullopt);
    EXPECT_FALSE(clock->due.has_value());
}
