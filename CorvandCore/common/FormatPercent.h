#pragma once
// Shares written as percentages in the user's locale, beside the byte formatter of Format.h.

#include <string>

namespace corvand {

// A share (0.75) as a whole percentage in the locale's own form ("75%" in English, "75 %" in French, "%75" in
// Turkish); a share that is not finite counts as 0. `locale` names an ICU locale; null means the default locale.
std::string formatPercent(double share, const char* locale = nullptr);

} // namespace corvand
