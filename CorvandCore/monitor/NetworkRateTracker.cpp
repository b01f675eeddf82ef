/*
 * Turns successive cumulative counters into receive and send rates and adds the differences to
 * running totals. Each update is measured against the stored previous sample and then replaces it.
 * When the two cannot be compared, the new sample becomes the baseline and both rates are zero.
 */
#include "monitor/NetworkRateTracker.h"

#include <cmath>
#include <cstdint>

namespace corvand {
namespace {

int64_t saturatingAdd(int64_t a, uint64_t b) {
    // Needs a non-negative `a`; checking the room left first avoids signed overflow, so the sum
    // stops at INT64_MAX.
    const uint64_t room = uint64_t(INT64_MAX) - uint64_t(a);
    return b >= room ? INT64_MAX : a + int64_t(b);
}

bool sameNames(const NetworkRateTracker::Counters& a, const NetworkRateTracker::Counters& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

} // namespace

std::optional<std::pair<double, double>> NetworkRateTracker::update(const std::optional<Counters>& counters,
                                                                    double time) {
    if (!counters || !std::isfinite(time)) {
        reset();
        return std::nullopt;
    }
    // Equal names also guarantee that at() below finds each entry.
    const bool usable = previous_ && time_ && time > *time_ && time - *time_ <= 15.0 && sameNames(*counters, *previous_);
    if (usable) {
        int64_t in = 0, out = 0;
        bool backwards = false;
        for (const auto& [name, now] : *counters) {
            const NetworkCounters& before = previous_->at(name);
            // A counter that fell, say from 900 to 100, would wrap in the unsigned subtraction, so
            // the whole interval is discarded.
            if (now.received < before.received || now.sent < before.sent) {
                backwards = true;
                break;
            }
            in = saturatingAdd(in, now.received - before.received);
            out = saturatingAdd(out, now.sent - before.sent);
        }
        if (!backwards) {
            const double elapsed = time - *time_;
            received_ = saturatingAdd(received_, uint64_t(in));
            sent_ = saturatingAdd(sent_, uint64_t(out));
            previous_ = *counters;
            time_ = time;
            return std::pair{double(in) / elapsed, double(out) / elapsed};
        }
    }
    previous_ = *counters;
    time_ = time;
    return std::pair{0.0, 0.0};
}

void NetworkRateTracker::reset() noexcept {
    // Only the baseline goes; received_ and sent_ keep their totals.
    previous_.reset();
    time_.reset();
}

} // namespace corvand
