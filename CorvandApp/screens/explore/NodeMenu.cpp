/*
 * Builds one node's context menu from small lambdas that hand the click to the store, the desktop
 * or the clipboard.
 */
#include "screens/explore/NodeMenu.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QUrl>

#include "screens/explore/SelectionBar.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

void fillNodeMenu(QMenu& menu, AppStore& store, corvand::FileNode* node) {
    // Taken once and captured by value, so opening, previewing, copying and revealing work on this
    // text and don't touch the node again. "Focus Here" is the exception: it captures the raw node
    // pointer and reads it on the click.
    const QString path = QString::fromStdString(node->path());
    menu.addAction(QStringLiteral("Open"), [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
    menu.addAction(QStringLiteral("Quick Look"), [&store, path] { store.preview(path.toStdString()); });
    QAction* focus = menu.addAction(QStringLiteral("Focus Here"), [&store, node] { store.drill(node); });
    focus->setEnabled(node->isDirectory());
    menu.addAction(QStringLiteral("Copy Path"), [path] { QGuiApplication::clipboard()->setText(path); });
    menu.addSeparator();
    QAction* add = menu.addAction(QStringLiteral("Add to Cleanup"));
    add->setEnabled(false); // staging into the cleanup queue is not part of this build yet
    menu.addAction(QStringLiteral("Show in Files"), [path] { revealInFiles(path.toStdString()); });
}

} // namespace vellumin
