/*
 * Decides whether an alert is due and words it, holding no state: the caller has to remember when
 * each kind was last shown and, for low space, how much was free then.
 */
#include "monitor/SpaceAlertPolicy.h"

#include "common/Format.h"

namespace corvand {

bool SpaceAlertPolicy::isLow(int64_t available, int64_t total) noexcept {
    if (total < 1) return false;
    // A 4 TB volume with 300 GB free is low by share (0.075); a 100 GB one with 12 GB free passes
    // at 0.12 but is low by bytes.
    if (double(available) / double(total) < lowFraction) return true;
    return available < lowBytes;
}

std::optional<SpaceAlert> SpaceAlertPolicy::lowSpace(int64_t available, int64_t total,
                                                     std::optional<double> lastAlert,
                                                     std::optional<int64_t> lastAvailable, double now) {
    if (!isLow(available, total)) return std::nullopt;
    if (lastAlert) {
        const double elapsed = now - *lastAlert;
        const bool halved = lastAvailable && available < *lastAvailable / 2;
        // Halving overrides the daily wait: after an alert at 9 bytes, 4 stays quiet and 3 alerts.
        if (!(elapsed >= 86'400) && !halved) return std::nullopt;
    }
    return SpaceAlert{"Your computer is running low on space",
                      formatBytes(available) +
                          " available. Open Vellumin to find caches, old files and other things you can clear."};
}

std::optional<SpaceAlert> SpaceAlertPolicy::largeTrashAlert(int64_t bytes, std::optional<double> lastAlert,
                                                            double now) {
    if (bytes < largeTrash) return std::nullopt;
    if (lastAlert && now - *lastAlert < 604'800) return std::nullopt;
    return SpaceAlert{formatBytes(bytes) + " is waiting in the Trash",
                      "Items in the Trash still use space. Open Vellumin to review and empty it."};
}

} // namespace corvand
