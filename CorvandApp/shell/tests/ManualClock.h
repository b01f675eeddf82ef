/*
 * Lets a test drive banner timeouts without real waiting: the clock writes its single pending wait
 * into a State that the test also holds, and the test moves time through that State.
 */
#pragma once
// A banner clock moved by hand: `advance` fires the pending wait once its time has come.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/NoticeBanner.h"

namespace vellumin::testing {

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
        // A second start replaces the pending wait, since there is one slot.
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
            // The wait is cleared and the callback moved out before the call, so a callback that
            // starts the clock again keeps its new wait.
            if (auto fire = std::move(state.fire)) fire();
        }
    }

private:
    std::shared_ptr<State> state_;
};

} // namespace vellumin::testing
