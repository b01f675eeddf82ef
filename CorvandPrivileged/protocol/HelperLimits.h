#pragma once
// How long one call to the root helper may take, from both ends. The helper bounds each station of a call; the
// application's wait for a call's answer is derived from those bounds, so it never gives up on a call the helper is
// still allowed to finish (a removal it had stopped waiting for would leave its batch "unknown" while the helper went
// on and changed it).

#include <chrono>

namespace corvand {

struct HelperLimits {
    HelperLimits() = delete;

    // polkit's answer on whether the caller may do this, a password typed at its prompt included.
    static constexpr std::chrono::milliseconds authorisation{110'000};
    // The work of a call once it is authorised, from then on: waiting for a worker, the file system (a scan answers
    // what it found, a removal refuses what it had not begun).
    static constexpr std::chrono::milliseconds work{90'000};
    // The bus, the reply and the application's own steps around them.
    static constexpr std::chrono::milliseconds margin{20'000};
    // The application's wait for one operation: everything the helper may take, and the margin.
    static constexpr std::chrono::milliseconds clientWait = authorisation + work + margin;
};

} // namespace corvand
