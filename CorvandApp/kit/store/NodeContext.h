#pragma once
// The context menu of one scanned file or folder, wherever rows stand for a node of the shown scan (the Explore file
// table, the Deep Clean item rows): "Open", "Show in Files", "Quick Look", "Focus Here" (folders only), "Copy Path",
// a separator and "Add to Cleanup", in that order. Every action works on that one node; none is disabled except
// "Add to Cleanup" while the application has no way to stage items.
//
// The menu holds the node's path and the scan generation it was opened for; an action chosen after the shown scan was
// replaced or discarded does nothing (the node no longer belongs to what is on screen).

#include <functional>
#include <string>
#include <vector>

class QMenu;

namespace corvand {
class FileNode;
}

namespace vellumin {

class AppStore;

enum class NodeAction { open, showInFiles, quickLook, focusHere, copyPath, addToCleanup };

// One line of the menu: an action, or a separator when `separator` is true.
struct NodeContextEntry {
    bool separator = false;
    NodeAction action = NodeAction::open;
    const char* title = "";
};

// The menu's lines for a file or a folder, in order.
std::vector<NodeContextEntry> nodeContextEntries(bool isDirectory);

// Stages a node in the cleanup queue with a reason; reports its own outcome (banners).
using StageAction = std::function<void(corvand::FileNode& node, const std::string& reason)>;

// The reason given when staging from this menu, whatever screen it was opened from.
inline constexpr const char* kStageReason = "Selected in Explore";

// Adds the node's items to `menu` (usually empty; the caller shows it). `stage` empty: "Add to Cleanup" is disabled,
// since the cleanup queue cannot take items yet.
void addNodeContextItems(QMenu& menu, AppStore& store, corvand::FileNode& node, StageAction stage = {});

} // namespace vellumin
