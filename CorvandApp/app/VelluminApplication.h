#pragma once
// The application object: it owns the one store for the life of the process and the main window, sets up the kit's
// style and fonts once, follows the desktop's contrast and reduce-motion settings, keeps the tray item, and opens the
// links handed to the program (on its command line or by a later start through the LinkServer).
//
// Ending: with the tray item shown (showMenuBar and a system tray available) closing the main window leaves the
// program running in the tray; otherwise closing the last window quits. Once the event loop has ended, leave() ends
// the process without waiting for any thread.

#include <memory>
#include <optional>

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "app/LinkServer.h"
#include "shell/ShellHooks.h"
#include "viewmodel/AppStore.h"

class QApplication;

namespace vellumin {

class KitEnvironment;
class SettingsPortal;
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

    // Serves later starts as `role` (claimInstance's answer) allows: attaches the server unless this start runs
    // alone, and after taking the place of an instance that did not answer says so in the window (kTookOverNotice).
    void serve(LinkServer& server, InstanceRole role);

    // Ends the process with `code`, after Quit ended the event loop, without waiting for any thread. A pool or worker
    // thread may be in the kernel on a file system that never answers (a network share whose server went away), and
    // joining it would keep the process, and with it the single-instance socket, for ever. Everything that must
    // outlive the process is already on disk when the loop ends: each setting and each journal is written whole, and
    // flushed, when it changes. So this stops the store's running work (a removal stops between two items, where its
    // journal is complete), takes the link socket away so the next start does not try this process, flushes the
    // standard streams and leaves with _Exit: no destructor, no static destructor, no join. Never returns.
    [[noreturn]] void leave(int code);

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
    QPointer<LinkServer> server_;
};

// The workspace named by the developer variable VELLUMIN_START_WORKSPACE (a raw value such as "Large Files"), used by
// tools/screenshot to open the window on any workspace; none when unset or unknown.
std::optional<Workspace> startWorkspaceFromEnvironment();

} // namespace vellumin
