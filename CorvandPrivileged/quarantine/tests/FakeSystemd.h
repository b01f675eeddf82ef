#pragma once
// A systemd that answers from a script and records what it was asked.

#include <string>
#include <system_error>
#include <vector>

#include "quarantine/LaunchJobStop.h"

namespace corvand::testing {

class FakeSystemd : public SystemdControl {
public:
    std::vector<UnitState> states{UnitState::notLoaded}; // answered in turn; the last one repeats
    int failWith = 0;                                    // an errno every call throws instead
    std::vector<std::string> calls;

    UnitState state(const std::string& unit) override {
        calls.push_back("state " + unit);
        check();
        const UnitState answer = states.front();
        if (states.size() > 1) states.erase(states.begin());
        return answer;
    }
    void stop(const std::string& unit) override {
        calls.push_back("stop " + unit);
        check();
    }
    void disable(const std::string& unit) override {
        calls.push_back("disable " + unit);
        check();
    }

private:
    void check() const {
        if (failWith) throw std::system_error(failWith, std::generic_category());
    }
};

} // namespace corvand::testing
