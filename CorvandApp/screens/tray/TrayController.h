#pragma once
// The tray item and its System Health panel. The controller shows an icon in the desktop's system tray while the
// user's showMenuBar setting is on and the desktop has a tray; a click on it (or the "System Health" command) opens
// the panel as a popup next to the icon and a second one closes it. Where the desktop has no tray, the command opens
// the panel as a small window instead. While the icon is wanted but the desktop has no tray yet, the controller
// looks again every few seconds and shows the icon once a tray arrives. The panel is built fresh each time it opens and deleted when it closes, so
// nothing of it runs while it is closed; showing it is what tells the store somebody looks (the live monitor).
//
// The panel's buttons that lead to a workspace close it, leave the introduction, navigate the store and bring the
// main window forward through `showMainWindow`.

#include <chrono>
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "viewmodel/Workspace.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace vellumin {

class AppStore;
class HealthPanel;
class KitEnvironment;

class TrayController : public QObject {
public:
    struct Options {
        // Whether the desktop has a system tray; default QSystemTrayIcon::isSystemTrayAvailable.
        std::function<bool()> trayAvailable;
        // Brings the main window forward (opening it when it was closed).
        std::function<void()> showMainWindow;
        // Ends the program (the panel's "Quit" and the icon menu's); default QCoreApplication::quit.
        std::function<void()> quit;
        // How often to look for a tray while the setting is on and the icon is not shown (the desktop's tray may
        // start after the program, or restart).
        std::chrono::milliseconds trayPoll{2000};
        // Told after the icon was put in the tray or taken out of it.
        std::function<void()> shownChanged;
    };

    TrayController(AppStore& store, KitEnvironment& env, Options options, QObject* parent = nullptr);
    ~TrayController() override;

    // Opens the panel when it is closed, closes it when it is open. Without a tray item (setting off, or a tray that
    // went away) in tray mode, nothing happens.
    void toggle();
    // Closes the panel when it is open.
    void close();

    // Whether the icon is in the tray now; whether the desktop has a tray (the panel then pops up by the icon).
    bool trayShown() const;
    bool trayMode() const;
    // The open panel and the window that carries it (a popup in tray mode, a small window otherwise); null while
    // closed.
    HealthPanel* panel() const;
    QWidget* panelWindow() const { return host_; }

    // Leads to a workspace: closes the panel, leaves the introduction, navigates, brings the main window forward.
    void openWorkspace(Workspace workspace);

private:
    void setVisible(bool visible);
    void refreshItem();
    void panelClosed(bool byClick);

    AppStore& store_;
    KitEnvironment& env_;
    Options options_;
    QSystemTrayIcon* item_ = nullptr;
    QMenu* menu_ = nullptr;
    QPointer<QWidget> host_;
    QPointer<HealthPanel> panel_;
    QElapsedTimer lastDismissed_; // since the user last dismissed the panel by clicking elsewhere
    QTimer trayWatch_;            // runs while the icon is wanted but not shown
};

} // namespace vellumin
