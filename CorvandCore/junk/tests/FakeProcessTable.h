#pragma once
// A process table for tests: the paths it says are held, whatever the user asked about.

#include <string>
#include <vector>

#include "junk/HeldFiles.h"

namespace corvand::testing {

class FakeProcessTable final : public ProcessTable {
public:
    explicit FakeProcessTable(std::vector<std::string> held = {}) : held_(std::move(held)) {}
    std::vector<std::string> heldPaths(unsigned) const override { return held_; }

private:
    std::vector<std::string> held_;
};

} // namespace corvand::testing
