/*
 * Turns clicks, keys and the item under the pointer into plain decisions, without state or side
 * effects: the same arguments give the same answer, and carrying it out is left to the caller. A
 * folded box (rest above 0) is treated apart throughout: a double-click gives it an action of its
 * own, and it gets no menu.
 */
#include "diskmap/engine/MapInput.h"

namespace vellumin::diskmap {

Click decideClick(int count, const std::optional<MapItem>& item, bool ctrl, bool shift) noexcept {
    if (count <= 1) {
        // Ctrl on bare floor keeps the selection, so a missed click while adding loses nothing;
        // Shift alone does not protect it.
        if (!item) return {ctrl ? ClickAction::none : ClickAction::clearSelection, false};
        return {ClickAction::pick, ctrl || shift};
    }
    if (!item) return {ClickAction::drillParent, false};
    // Has to come before the target checks, or a folded box whose target is a directory would take
    // the ordinary drill.
    if (item->rest > 0) return {ClickAction::drillFolded, false};
    if (item->target && item->target->isDirectory()) return {ClickAction::drillTarget, false};
    return {ClickAction::previewTarget, false};
}

KeyAction decideKey(MapKey key, bool ctrl) noexcept {
    switch (key) {
    case MapKey::enter:
    case MapKey::right: return KeyAction::drillSelection;
    case MapKey::space: return KeyAction::previewSelection;
    case MapKey::erase: return ctrl ? KeyAction::stagePicks : KeyAction::pass;
    case MapKey::escape: return KeyAction::escape;
    case MapKey::left: return KeyAction::drillParent;
    case MapKey::up: return KeyAction::selectPrevious;
    case MapKey::down: return KeyAction::selectNext;
    case MapKey::other: return KeyAction::pass;
    }
    // Reached only by a value outside the enumeration, as each named key returns above.
    return KeyAction::pass;
}

std::optional<size_t> moveSelection(KeyAction action, std::optional<size_t> current, size_t count) noexcept {
    // Must come first: with no children, count − 1 would wrap to a huge index.
    if (count == 0) return std::nullopt;
    if (action == KeyAction::selectNext) return current ? std::min(*current + 1, count - 1) : 0;
    // With 5 children, no selection goes to index 4, index 3 goes to 2 and 0 stays at 0. Actions
    // other than the two moves return `current` unchanged.
    if (action == KeyAction::selectPrevious) return current ? (*current == 0 ? 0 : *current - 1) : count - 1;
    return current;
}

std::vector<MenuEntry> menuEntries(const MapItem& item, bool filtering, size_t picks) {
    std::vector<MenuEntry> out;
    if (item.rest > 0) return out;
    // Going inside depends on the item's target, whereas the matching-files entry below depends on
    // its node.
    const bool folder = item.target && item.target->isDirectory();
    if (folder) out.push_back({MenuAction::goInside, "Go Inside"});
    out.push_back({MenuAction::quickLook, "Quick Look"});
    out.push_back({MenuAction::showInFiles, "Show in Files"});
    out.push_back({MenuAction::open, "Open"});
    out.push_back({MenuAction::copyPath, "Copy Path"});
    out.push_back({MenuAction::separator, ""});
    if (filtering && item.node && item.node->isDirectory())
        out.push_back({MenuAction::stageMatching, "Add Matching Files to Cleanup"});
    out.push_back({MenuAction::stagePicks,
                   picks < 2 ? std::string("Add to Cleanup") : "Add " + std::to_string(picks) + " Items to Cleanup"});
    return out;
}

} // namespace vellumin::diskmap
