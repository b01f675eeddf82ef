#pragma once
// The application object: it owns the one store for the life of the process and the main window, sets up the kit's
// style and fonts once, follows the desktop's contrast and reduce-motion settings, keeps the tray item, and opens the
// links handed to the program (on its command line or by a later start through the LinkServer).
//
// Ending: with the tray item shown (showMenuBar and a system tray available) closing the main window leaves the
// program running in the tray; otherwise closing the last window quits.

#include <memory>
#include <optional>

#include <QObject>
#include <QStringList>

#include "shell/ShellHooks.h"
#include "viewmodel/AppStore.h"

class QApplication;

namespace vellumin {

class KitEnvironment;
class SettingsPortal;
class LinkServer;
class MainWindow;
class TrayController;

class VelluminApplication : public QObject {
public:
    // `store` null: the store with every default (support folder and preferences of the run-time environment).
    VelluminApplication(QApplication& application, ShellHooks hooks, std::unique_ptr<AppStore> store = nullptr);
    ~VelluminApplication() override;

    // Shows the main window and opens the links given on the command line, in order. Under the developer variable
    // VELLUMIN_REPORT_ASSETS (any value) it then prints what it found of its assets on standard error (assetReport).
    void start(const QStringList& links);

    // A link handed to the program: the store checks it (a scan link or a file URL), then scans or shows why not.
    void openLink(const QString& link);

    // Takes links and activation requests from later starts.
    void attach(LinkServer& server);

    AppStore& store() const { return *store_; }
    MainWindow& window() const { return *window_; }
    SettingsPortal& portal() const { return *portal_; }
    bool trayShown() const;
    TrayController& tray() const { return *tray_; }

private:
    void refreshTray();

    QApplication& application_;
    std::unique_ptr<AppStore> store_;
    std::shared_ptr<KitEnvironment> environment_;
    std::unique_ptr<MainWindow> window_;
    TrayController* tray_ = nullptr;
    SettingsPortal* portal_ = nullptr;
};

// The workspace named by the developer variable VELLUMIN_START_WORKSPACE (a raw value such as "Large Files"), used by
// tools/screenshot to open the window on any workspace; none when unset or unknown.
std::optional<Workspace> startWorkspaceFromEnvironment();

} // namespace vellumin
