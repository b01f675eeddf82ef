#pragma once
// Turns successive interface byte counters into rates and running totals.
//
// A rate is only produced over an interval the tracker trusts: it has a baseline, the new time is later, at most
// 15 s have passed, the same interfaces are present and no counter went backwards. Anything else (the first reading,
// a gap after sleep, an interface that came or went, a counter reset) makes the new counters the baseline and
// reports (0, 0), so bytes that passed while the tracker was not looking are never counted. Not thread-safe: the
// sampler touches it only under its own lock.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "monitor/ProcText.h"

namespace corvand {

class NetworkRateTracker {
public:
    using Counters = std::map<std::string, NetworkCounters>;

    // `counters` is none when reading them failed; `time` is a monotonic clock in seconds. Returns (received bytes
    // per second, sent bytes per second), or none when the counters or the time were unusable (the baseline is then
    // dropped).
    std::optional<std::pair<double, double>> update(const std::optional<Counters>& counters, double time);
    // Drops the baseline; the totals stay.
    void reset() noexcept;

    // Bytes counted over accepted intervals since the tracker was made; saturating at INT64_MAX.
    int64_t received() const noexcept { return received_; }
    int64_t sent() const noexcept { return sent_; }

private:
    std::optional<Counters> previous_;
    std::optional<double> time_;
    int64_t received_ = 0;
    int64_t sent_ = 0;
};

} // namespace corvand
