#pragma once
// The main window: titled "Vellumin", object name "main", 1440 × 900 at first and never smaller than 1040 × 700, with
// the menu bar of the window's commands and the workspace shell as its content. It owns the kit environment every
// view of the window paints with (assets located beside the program) and registers itself with the store as the
// window dialogs attach to, so it is recognised by identity, never by its title.
//
// Closing the window hides it; whether the application then ends is the application's decision (the tray item).

#include <memory>

#include <QMainWindow>

#include "shell/ShellHooks.h"

namespace vellumin {

class BannerClock;
class WorkspaceShell;

class MainWindow : public QMainWindow {
public:
    // `environment` null: assets located from the running program. `hooks` are kept for the window's life.
    MainWindow(AppStore& store, ShellHooks hooks, std::shared_ptr<KitEnvironment> environment = nullptr,
               std::unique_ptr<BannerClock> clock = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    KitEnvironment& environment() const { return *environment_; }
    WorkspaceShell& shell() const { return *shell_; }
    const ShellHooks& hooks() const { return *hooks_; }

    // Shows the window (again), raises it and gives it the keyboard.
    void bringForward();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    AppStore& store_;
    std::unique_ptr<const ShellHooks> hooks_;
    std::shared_ptr<KitEnvironment> environment_;
    WorkspaceShell* shell_;
};

} // namespace vellumin
