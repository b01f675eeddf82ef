#include <gtest/gtest.h>

#include "shell/NoticeBanner.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;

namespace {

// A clock moved by hand: `advance` fires the pending wait when its time has come.
class ManualClock : public BannerClock {
public:
    struct State {
        std::chrono::milliseconds now{0};
        std::optional<std::chrono::milliseconds> due;
        std::function<void()> fire;
        int starts = 0;
    };
    explicit ManualClock(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void start(std::chrono::milliseconds wait, std::function<void()> fire) override {
        state_->due = state_->now + wait;
        state_->fire = std::move(fire);
        ++state_->starts;
    }
    void stop() override {
        state_->due.reset();
        state_->fire = nullptr;
    }
    static void advance(State& state, std::chrono::milliseconds by) {
        state.now += by;
        if (state.due && *state.due <= state.now) {
            state.due.reset();
            if (auto fire = std::move(state.fire)) fire();
        }
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace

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
