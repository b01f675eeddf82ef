/*
 * Grades the kernel's memory stall averages into a level, with a failed read or parse travelling
 * as an empty optional to the threshold test, and converts levels to and from display text.
 */
#include "monitor/MemoryPressure.h"

namespace corvand {

std::string_view text(MemoryPressure level) noexcept {
    switch (level) {
    case MemoryPressure::normal: return "Fine";
    case MemoryPressure::warning: return "Elevated";
    case MemoryPressure::critical: return "High";
    case MemoryPressure::unknown: break;
    }
    return "Unavailable";
}

std::optional<MemoryPressure> memoryPressureFromText(std::string_view value) noexcept {
    // Comparing against text() keeps both directions in step.
    for (const auto level : {MemoryPressure::normal, MemoryPressure::warning, MemoryPressure::critical,
                             MemoryPressure::unknown})
        if (text(level) == value) return level;
    return std::nullopt;
}

MemoryPressure memoryPressureOf(const std::optional<PressureFigures>& p) noexcept {
    if (!p) return MemoryPressure::unknown;
    // Critical goes first because the ranges overlap: someAvg10 of 45 would also pass the warning
    // test.
    if (p->fullAvg10 >= 5 || p->someAvg10 >= 40) return MemoryPressure::critical;
    if (p->someAvg10 >= 10) return MemoryPressure::warning;
    return MemoryPressure::normal;
}

MemoryPressure currentMemoryPressure(const SystemRoots& roots) {
    const auto content = readSmallFile(roots.proc + "/pressure/memory", 4096);
    return memoryPressureOf(content ? parsePressure(*content) : std::nullopt);
}

} // namespace corvand
