#pragma once
// When the space watcher tells the user about a low startup volume or a large Trash. Pure: the caller passes what it
// measured, when the previous alert of the kind was shown (seconds since 1970, none if never) and the time now, and
// gets the finished notification text or nothing.

#include <cstdint>
#include <optional>
#include <string>

namespace corvand {

struct SpaceAlert {
    std::string title;
    std::string body;
    friend bool operator==(const SpaceAlert&, const SpaceAlert&) = default;
};

struct SpaceAlertPolicy {
    static constexpr double lowFraction = 0.1;           // below this free share a volume is low
    static constexpr int64_t lowBytes = 15'000'000'000;  // or below this many free bytes
    static constexpr int64_t largeTrash = 5'000'000'000; // a Trash of at least this size is worth an alert

    // Never low without a positive capacity; otherwise low when either strict test holds.
    static bool isLow(int64_t available, int64_t total) noexcept;
    // An alert for a low volume when none was shown before, a day has passed since the last one, or the free space
    // fell below half of what it was at the last one (integer halving).
    static std::optional<SpaceAlert> lowSpace(int64_t available, int64_t total, std::optional<double> lastAlert,
                                              std::optional<int64_t> lastAvailable, double now);
    // An alert for a Trash of at least `largeTrash` bytes, at most once a week.
    static std::optional<SpaceAlert> largeTrashAlert(int64_t bytes, std::optional<double> lastAlert, double now);
};

} // namespace corvand
