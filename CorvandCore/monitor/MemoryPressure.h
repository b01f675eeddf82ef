#pragma once
// How hard memory is pressed, from the kernel's pressure-stall information (PSI).
//
// On Linux the level means: the share of the last 10 s in which tasks were stalled waiting for memory. "full avg10"
// (every runnable task stalled) of at least 5 %, or "some avg10" (at least one task stalled) of at least 40 %, is
// High; "some avg10" of at least 10 % is Elevated; less is Fine. A kernel without PSI (or with it switched off)
// gives Unavailable.

#include <optional>
#include <string_view>

#include "monitor/ProcText.h"

namespace corvand {

enum class MemoryPressure { normal, warning, critical, unknown };

// "Fine", "Elevated", "High", "Unavailable".
std::string_view text(MemoryPressure level) noexcept;
// The level whose text is exactly `text` (case-sensitive); none for any other text.
std::optional<MemoryPressure> memoryPressureFromText(std::string_view text) noexcept;

// The level the figures mean (see above); `unknown` without figures.
MemoryPressure memoryPressureOf(const std::optional<PressureFigures>& figures) noexcept;
// Reads <proc>/pressure/memory now; `unknown` when it cannot be read.
MemoryPressure currentMemoryPressure(const SystemRoots& roots = {});

} // namespace corvand
