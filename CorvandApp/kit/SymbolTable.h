#pragma once
// The one table from the symbol names the screens use ("folder.fill", "sparkles", "checkmark.shield" …) to the file
// names of the icon set installed with the assets. It is generated at configure time from resources/symbols.tsv.

#include <optional>
#include <span>
#include <string_view>

namespace vellumin {

struct SymbolMapping {
    std::string_view symbol; // the name the screens use
    std::string_view icon;   // the icon set's file name, without ".svg"
};

// Every mapping, sorted by symbol name, each symbol once.
std::span<const SymbolMapping> symbolMappings();

// The icon file name of `symbol`, or nothing when the table has no row for it (such a symbol draws nothing).
std::optional<std::string_view> iconForSymbol(std::string_view symbol);

} // namespace vellumin
