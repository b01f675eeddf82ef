#pragma once
// The seams where the screens, sheets and features built apart from the window plug into it. The shell asks this
// table for every screen it shows and for every action it cannot perform with the store alone; an empty entry means
// the piece does not exist in this build, and the shell then shows the workspace's placeholder, keeps the layout
// instead of the onboarding, or disables the command that would need it.
//
// Every factory is called on the GUI thread with the one store and kit environment, and returns a new widget the
// caller owns (parented to `parent`). Wiring a screen in is one line in shell/ScreenWiring.cpp.

#include <array>
#include <functional>
#include <string>

#include "viewmodel/AccessTypes.h"
#include "viewmodel/Workspace.h"

class QDialog;
class QWidget;

namespace corvand {
class FileNode;
}

namespace vellumin {

class AppStore;
class KitEnvironment;

using ScreenFactory = std::function<QWidget*(AppStore& store, KitEnvironment& environment, QWidget* parent)>;
// A sheet of the main window: a dialog the shell opens window-modal on the window and deletes once it has finished.
using SheetFactory = std::function<QDialog*(AppStore& store, KitEnvironment& environment, QWidget* parent)>;

struct ShellHooks {
    // The screen of each workspace, indexed by the Workspace case; empty: the workspace's placeholder.
    std::array<ScreenFactory, kAllWorkspaces.size()> screens;
    // The first-run introduction shown while showIntroduction is true; empty: the workspace layout stays.
    ScreenFactory introduction;
    // The bar under the workspace content while the cleanup queue is not empty; empty: nothing there.
    ScreenFactory cleanupBar;

    // The three sheets: the cleanup review (while queueExpanded), the access sheet of a parked scan (while
    // pendingScan holds one) and the scan report (while scanReportPresented). Closing a sheet writes false, or nil to
    // pendingScan. Empty: that sheet is never shown (and the Review Cleanup button is disabled).
    SheetFactory cleanupReview;
    std::function<QDialog*(AppStore&, KitEnvironment&, const PendingScan&, QWidget* parent)> scanAccess;
    SheetFactory scanReport;

    // Opens (or raises) the Settings window; empty: "Settings…" is disabled. The main window passes its environment.
    std::function<void(AppStore&, KitEnvironment&)> openSettings;
    // Smart Scan's two calls, the junk scan and the startup-item listing, and whether the junk feature is busy (a junk
    // scan or junk cleanup runs). Empty: "Smart Scan" is disabled.
    std::function<void(AppStore&)> smartScan;
    std::function<bool(const AppStore&)> smartScanBusy;
    // Stages a node in the cleanup queue with a reason. Empty: "Add to Cleanup" is disabled.
    std::function<void(AppStore&, corvand::FileNode&, const std::string& reason)> stage;
    // Opens or closes the system health panel of the tray item. Empty: "System Health" is disabled.
    std::function<void(AppStore&)> toggleHealthPanel;
};

// The hooks of this build: every screen and feature that exists, wired in (shell/ScreenWiring.cpp).
ShellHooks applicationHooks();

} // namespace vellumin
