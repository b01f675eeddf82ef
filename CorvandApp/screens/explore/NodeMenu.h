#pragma once
// The context menu of one scanned item in the Explore views: "Open", "Quick Look", "Focus Here" (folders only),
// "Copy Path", "Add to Cleanup" and "Show in Files".

#include "tree/FileNode.h"

class QMenu;

namespace vellumin {

class AppStore;

// Fills `menu` with the item's actions. The node must stay alive while the menu is open (it belongs to the store's
// scan, which a menu's modal loop does not replace).
void fillNodeMenu(QMenu& menu, AppStore& store, corvand::FileNode* node);

} // namespace vellumin
