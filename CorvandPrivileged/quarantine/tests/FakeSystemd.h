#pragma once
// A systemd that answers from a script and records what it was asked.

#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "quarantine/LaunchJobStop.h"

namespace corvand::testing {

class FakeSystemd : public SystemdControl {
public:
    std::vector<UnitState> states{UnitState::notLoaded}; // the service's states (the first unit asked about),
                                                          // answered in turn; the last one repeats
    std::map<std::string, UnitState> otherStates;         // any other unit's state (default: inactive)
    std::vector<std::string> triggers;                    // the service's TriggeredBy
    std::map<std::string, std::vector<std::string>> links; // what disabling each unit removes
    bool removeLinks = false;                             // disabling also deletes those links, as systemd does
    int failWith = 0;                                     // an errno every call throws instead
    std::vector<std::string> calls;

    UnitState state(const std::string& unit) override {
        calls.push_back("state " + unit);
        check();
        if (service_.empty()) service_ = unit; // the first unit asked about is the service
        if (unit != service_) {
            const auto found = otherStates.find(unit);
            return found == otherStates.end() ? UnitState::inactive : found->second;
        }
        const UnitState answer = states.front();
        if (states.size() > 1) states.erase(states.begin());
        return answer;
    }
    void stop(const std::string& unit) override {
        calls.push_back("stop " + unit);
        check();
        otherStates[unit] = UnitState::inactive;
    }
    std::vector<std::string> disable(const std::string& unit) override {
        calls.push_back("disable " + unit);
        check();
        if (removeLinks)
            for (const auto& link : links[unit]) ::unlink(link.c_str());
        return links[unit];
    }
    std::vector<std::string> triggeredBy(const std::string& unit) override {
        calls.push_back("triggers " + unit);
        check();
        return triggers;
    }
    std::string fragmentPath(const std::string& unit) override {
        check();
        return "/usr/lib/systemd/system/" + unit;
    }
    void reload() override {
        calls.push_back("reload");
        check();
    }

private:
    void check() const {
        if (failWith) throw std::system_error(failWith, std::generic_category());
    }
    std::string service_;
};

} // namespace corvand::testing
