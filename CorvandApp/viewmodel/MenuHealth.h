#pragma once
// The tray panel's one-line verdict on the computer and its one suggested next step. Both are the first of a fixed
// list of rules over the latest reading, the memory-pressure level, the startup volume, the last signature check and
// the last cleanup; they are computed each time the panel reads them and never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "monitor/MemoryPressure.h"
#include "monitor/SystemSampler.h"
#include "signatures/GuardReport.h"
#include "viewmodel/VolumeInfo.h"
#include "viewmodel/Workspace.h"

namespace vellumin {

enum class MenuHealthLevel : uint8_t { checking = 0, good = 1, fair = 2, needsAttention = 3 };

// "Checking", "Good", "Fair", "Needs attention".
std::string_view title(MenuHealthLevel level) noexcept;

struct MenuHealth {
    MenuHealthLevel level = MenuHealthLevel::checking;
    std::string detail; // one sentence that says why
    bool operator==(const MenuHealth&) const = default;
};

struct MenuRecommendation {
    std::string title;                         // bold first line
    std::string detail;                        // explanation
    std::string action;                        // the button's caption; "Check now" also starts a signature check
    std::string symbol;                        // the card's icon
    Workspace workspace = Workspace::overview; // the screen the button opens
    bool operator==(const MenuRecommendation&) const = default;
};

// The caption that marks the recommendation to run a signature check.
inline constexpr std::string_view kCheckNowAction = "Check now";

// What both rule lists read. `now` and `lastCleanup` are seconds since 1970.
struct HealthFacts {
    const corvand::MonitorSample& monitor;
    corvand::MemoryPressure pressure = corvand::MemoryPressure::unknown;
    std::optional<VolumeInfo> startupVolume;
    const std::optional<corvand::GuardReport>& guardReport;
    std::optional<double> lastCleanup;
    double now = 0;
};

// Low on space: the startup volume's physically free bytes are under a tenth of its capacity (a volume without
// capacity never is).
bool startupSpaceLow(const std::optional<VolumeInfo>& startupVolume) noexcept;

MenuHealth menuHealthOf(const HealthFacts& facts);
MenuRecommendation menuRecommendationOf(const HealthFacts& facts);

} // namespace vellumin
