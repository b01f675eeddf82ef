/*
 * Sorts the generated symbol rows during compilation, so each lookup is a binary search over
 * constant data with no start-up work or locking.
 */
#include "kit/SymbolTable.h"

#include <algorithm>
#include <array>

namespace vellumin {
namespace {

constexpr auto kTable = [] {
    std::array rows = {
#include "SymbolTable.inc"
    };
    std::sort(rows.begin(), rows.end(), [](const SymbolMapping& a, const SymbolMapping& b) { return a.symbol < b.symbol; });
    return rows;
}();

} // namespace

std::span<const SymbolMapping> symbolMappings() { return kTable; }

std::optional<std::string_view> iconForSymbol(std::string_view symbol) {
    const auto it = std::lower_bound(kTable.begin(), kTable.end(), symbol,
                                     [](const SymbolMapping& row, std::string_view key) { return row.symbol < key; });
    // For an absent symbol, lower_bound stops at a neighbouring row or the end.
    if (it == kTable.end() || it->symbol != symbol) return std::nullopt;
    return it->icon;
}

} // namespace vellumin
