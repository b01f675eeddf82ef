#pragma once
// What the storage map does with a click, a key and a right-click, as tables over plain values; the view carries the
// chosen action out on the store. Keeping the decisions here lets them be checked without windows.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "layout/MapLayout.h"

namespace vellumin::diskmap {

using corvand::MapItem;

enum class ClickAction {
    none,           // nothing changes
    clearSelection, // the selection becomes nil (and the picks empty)
    pick,           // pick the item's node (extend as decided)
    drillParent,    // one level up, when the focus has a parent
    drillFolded,    // into the folded box's folder, then the Files list
    drillTarget,    // into the item's target folder
    previewTarget,  // preview the item's target file
};

struct Click {
    ClickAction action = ClickAction::none;
    bool extend = false;
};

// A click of `count` (1, or 2 and more for a double-click) on `item` (nothing: bare floor) with the add-to-selection
// modifier (Ctrl) or Shift held.
Click decideClick(int count, const std::optional<MapItem>& item, bool ctrl, bool shift) noexcept;

enum class MapKey { enter, right, left, up, down, space, escape, erase, other };

enum class KeyAction {
    pass,             // not ours: passed on
    drillSelection,   // with a selection, go into it
    previewSelection, // with a selection, preview it
    stagePicks,       // every pick to the cleanup queue
    escape,           // clear the selection, or go up without one
    drillParent,      // one level up
    selectPrevious,   // previous child (the last without a selection), stopping at the first
    selectNext,       // next child (the first without a selection), stopping at the last
};

// The action for a key pressed while the map has the keyboard focus; Delete acts only with Ctrl.
KeyAction decideKey(MapKey key, bool ctrl) noexcept;

// The child index a selection move lands on in a list of `count` children from `current` (nothing: no selection);
// nothing when the list is empty.
std::optional<size_t> moveSelection(KeyAction action, std::optional<size_t> current, size_t count) noexcept;

enum class MenuAction { goInside, quickLook, showInFiles, open, copyPath, separator, stageMatching, stagePicks };

struct MenuEntry {
    MenuAction action;
    std::string title;
};

// The context menu of `item`: none for a folded box. `filtering`: a search, kind or date filter is active; `picks`:
// how many nodes will be picked when the menu opens.
std::vector<MenuEntry> menuEntries(const MapItem& item, bool filtering, size_t picks);

} // namespace vellumin::diskmap
