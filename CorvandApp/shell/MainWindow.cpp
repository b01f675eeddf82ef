/*
 * Wires the application's top-level window to a store, a set of hooks and a paint environment, and
 * puts a workspace shell in its centre. Qt's show, hide and close events are passed on to that
 * shell after the base class has handled them. Construction order matters: the menus and the shell
 * take references to the hooks and the environment.
 */
#include "shell/MainWindow.h"

#include <QCloseEvent>
#include <QDialog>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "kit/KitEnvironment.h"
#include "shell/ShellCommands.h"
#include "shell/ShellGeometry.h"
#include "shell/WorkspaceShell.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

MainWindow::MainWindow(AppStore& store, ShellHooks hooks, std::shared_ptr<KitEnvironment> environment,
                       std::unique_ptr<BannerClock> clock, QWidget* parent)
    : QMainWindow(parent),
      store_(store),
      hooks_(std::make_unique<const ShellHooks>(std::move(hooks))),
      environment_(environment ? std::move(environment)
                               : std::make_shared<KitEnvironment>(KitAssets::forApplication())) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vellumin"));
    environment_->setHighContrast(*store.highContrast);

    installMenus(*menuBar(), store, *hooks_, locateGuide(QCoreApplication::applicationDirPath()), environment_.get());

    shell_ = new WorkspaceShell(store, *environment_, *hooks_, std::move(clock), this);
    setCentralWidget(shell_);
    // The menus are installed by now, so the bar's height hint counts them; it is added because
    // the bar takes its room from the window.
    setMinimumSize(shell::kMinimumWindowWidth, shell::kMinimumWindowHeight + menuBar()->sizeHint().height());

    QSize size(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableSize()).expandedTo(minimumSize());
    // Bounding comes first, so the minimum wins on a small screen: 1440 × 900 on an available 1280
    // × 680 keeps the width 1280 but returns to the minimum height.
    resize(size);
    store.setMainWindow(this, [this] { bringForward(); });
}

MainWindow::~MainWindow() {
    // The shell refers to the hooks and the environment: it goes first.
    delete takeCentralWidget();
}

void MainWindow::bringForward() {
    // A plain show() would leave a minimised window minimised.
    if (isMinimized()) showNormal();
    else show();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    shell_->contentAppeared();
}

void MainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    shell_->contentDisappeared();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // Qt hides the window after an accepted close, so a visible window's shell hears of the close
    // before contentDisappeared().
    if (event->isAccepted()) shell_->mainWindowClosed();
}

} // namespace vellumin
