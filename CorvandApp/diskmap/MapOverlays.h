#pragma once
// The contents of the map's two overlays, read from the store: the breadcrumb trail (top left) and the colour legend
// (bottom left). The host view paints them over the GL frame; these functions only decide what they say.

#include <string>
#include <vector>

#include "diskmap/engine/MapScene.h"
#include "viewmodel/AppStore.h"

namespace vellumin::diskmap {

struct Crumb {
    enum class Style { current, accent, muted }; // the shown folder (plain text), the focus and above, below it
    corvand::FileNode* node = nullptr;
    std::string title;
    std::string separator; // text in front of it: empty for the first, "›" or "› … ›"
    Style style = Style::accent;
};

// The trail from the scan root down to the focus, then on to `shown` (the folder the map draws) when the map
// descended below the focus; six or more entries are cut to the first and the last three.
std::vector<Crumb> crumbTrail(const AppStore& store, corvand::FileNode* focus, corvand::FileNode* shown);

struct LegendRow {
    Rgb colour;
    std::string label;
};

// The legend rows for the store's colour mode: three age rows for "By age", none for "By folder", and for "By type"
// the six kinds with most bytes in the focus folder (none while a kind filter is set).
std::vector<LegendRow> legendRows(const AppStore& store);

} // namespace vellumin::diskmap
