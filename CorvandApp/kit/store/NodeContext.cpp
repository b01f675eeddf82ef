/*
 * Builds a node's context menu in two steps: a plain list of entries, then one QAction per entry
 * connected to the store. Actions that need just a path use a copy of it, while those that hand
 * over the node itself first check that its scan is still shown. The store is the context object
 * of the connections, so they end when it is destroyed.
 */
#include "kit/store/NodeContext.h"

#include <QMenu>

#include "kit/store/DesktopActions.h"
#include "tree/FileNode.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

std::vector<NodeContextEntry> nodeContextEntries(bool isDirectory) {
    std::vector<NodeContextEntry> entries = {
        {false, NodeAction::open, "Open"},
        {false, NodeAction::showInFiles, "Show in Files"},
        {false, NodeAction::quickLook, "Quick Look"},
    };
    if (isDirectory) entries.push_back({false, NodeAction::focusHere, "Focus Here"});
    entries.push_back({false, NodeAction::copyPath, "Copy Path"});
    // Sets the separator flag alone; the action keeps its default, open, so a reader of the list
    // must test the flag before looking at the action.
    entries.push_back({true});
    entries.push_back({false, NodeAction::addToCleanup, "Add to Cleanup"});
    return entries;
}

void addNodeContextItems(QMenu& menu, AppStore& store, corvand::FileNode& node, StageAction stage) {
    const std::string path = node.path();
    // A copy, not a reference: the check below compares the value at menu creation with the
    // store's value when the action is chosen.
    const std::string generation = store.scanGeneration;
    // A raw pointer that does not keep the node alive, so it may be dereferenced only after
    // current() has returned true.
    corvand::FileNode* target = &node;
    // The node is used only while the scan it came from is still the shown one.
    auto current = [&store, generation] { return store.scanGeneration == generation && store.scan->has_value(); };

    for (const NodeContextEntry& entry : nodeContextEntries(node.isDirectory())) {
        if (entry.separator) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromUtf8(entry.title));
        switch (entry.action) {
        case NodeAction::open:
            QObject::connect(action, &QAction::triggered, &store, [&store, path] { openItem(store, path); });
            break;
        case NodeAction::showInFiles:
            QObject::connect(action, &QAction::triggered, &store, [&store, path] { revealInFiles(store, path); });
            break;
        case NodeAction::quickLook:
            QObject::connect(action, &QAction::triggered, &store, [&store, path] { store.preview(path); });
            break;
        case NodeAction::focusHere:
            QObject::connect(action, &QAction::triggered, &store, [&store, target, current] {
                if (current()) store.drill(target);
            });
            break;
        case NodeAction::copyPath:
            QObject::connect(action, &QAction::triggered, &store, [&store, path] {
                copyPathToClipboard(path);
                store.notify("Path copied", true);
            });
            break;
        case NodeAction::addToCleanup:
            action->setEnabled(static_cast<bool>(stage));
            // Calling an empty std::function throws, so stage is tested here as well as in the
            // enabled state. The staleness check must come before *target.
            QObject::connect(action, &QAction::triggered, &store, [target, current, stage] {
                if (stage && current()) stage(*target, kStageReason);
            });
            break;
        }
    }
}

} // namespace vellumin
