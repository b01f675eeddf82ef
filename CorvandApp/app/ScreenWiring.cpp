// Where the screens, sheets and windows built beside the main window are wired into it, one entry each.
// A screen class is constructed as Screen(AppStore&, KitEnvironment&, QWidget* parent).

#include "shell/ShellHooks.h"

#include <memory>

#include <QPointer>
#include <QWidget>

#include "clean/CleanWorkspace.h"
#include "applications/ApplicationsWorkspace.h"
#include "cleanup/CleanupBar.h"
#include "cleanup/CleanupReview.h"
#include "diskmap/DiskMapView.h"
#include "guard/GuardWorkspace.h"
#include "duplicates/DuplicatesWorkspace.h"
#include "inspector/InspectorView.h"
#include "kit/KitEnvironment.h"
#include "largefiles/LargeFilesWorkspace.h"
#include "onboarding/IntroductionView.h"
#include "overview/OverviewScreen.h"
#include "monitor/MonitorWorkspace.h"
#include "privacy/PrivacyWorkspace.h"
#include "report/ScanReportView.h"
#include "scan/ScanAccess.h"
#include "scan/ScanViews.h"
#include "screens/explore/ExploreWorkspace.h"
#include "settings/SettingsWindow.h"
#include "similar/SimilarPhotosWorkspace.h"
#include "snapshots/SnapshotsWorkspace.h"
#include "startup/StartupWorkspace.h"
#include "updates/UpdateController.h"
#include "preferences/AppRuntime.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The cast checks no range: a value used here must be below the length of hooks.screens.
constexpr size_t index(Workspace workspace) { return static_cast<size_t>(workspace); }

// Gives a factory for one screen class. The lambda captures nothing, so the screen is built only
// when the factory is called, from the store and environment passed at that moment.
template <class Screen>
ScreenFactory make() {
    return [](AppStore& store, KitEnvironment& environment, QWidget* parent) -> QWidget* {
        return new Screen(store, environment, parent);
    };
}

// Explore needs its own factory because it builds its parts through further factories. Those
// lambdas hold the store and environment by reference, so both must outlive the workspace that
// keeps them.
QWidget* makeExplore(AppStore& store, KitEnvironment& env, QWidget* parent) {
    auto* explore = new ExploreWorkspace(store, env, parent);
    explore->setMapFactory([&store, &env](QWidget* p) {
        auto* map = new diskmap::DiskMapView(store, p);
        // The signal reports only later changes, so the present value is copied in first. With the
        // map as receiver, Qt drops the connection when the map is destroyed.
        map->setReduceMotion(env.reduceMotion());
        QObject::connect(&env, &KitEnvironment::reduceMotionChanged, map, &diskmap::DiskMapView::setReduceMotion);
        return map;
    });
    explore->setInspectorFactory([&store, &env](QWidget* p) { return new InspectorView(store, env, p); });
    explore->setWelcomeFactory([&store, &env](QWidget* p) { return new WelcomeView(store, env, p); });
    explore->setSidebarFactory([&store, &env](QWidget* p) { return new ExploreScanSidebar(store, env, p); });
    return explore;
}

// The one Settings window of the process.
struct SettingsHost {
    // Becomes null by itself when the window is destroyed, so the next request builds a new one
    // instead of using a dangling pointer.
    QPointer<SettingsWindow> window;
};

} // namespace

// Fills the table through which the shell reaches the screens and sheets without naming their
// classes. Slots are addressed by Workspace value, so the order of the lines below does not
// matter, but a new workspace needs its own entry here.
ShellHooks applicationHooks() {
    ShellHooks hooks;
    hooks.screens[index(Workspace::overview)] = make<OverviewScreen>();
    hooks.screens[index(Workspace::explore)] = makeExplore;
    hooks.screens[index(Workspace::guardCheck)] = make<GuardWorkspace>();
    hooks.screens[index(Workspace::duplicates)] = make<DuplicatesWorkspace>();
    hooks.screens[index(Workspace::snapshots)] = make<SnapshotsWorkspace>();
    hooks.screens[index(Workspace::largeFiles)] = make<LargeFilesWorkspace>();
    hooks.screens[index(Workspace::monitor)] = make<MonitorWorkspace>();
    hooks.screens[index(Workspace::privacy)] = make<PrivacyWorkspace>();
    hooks.screens[index(Workspace::clean)] = make<CleanWorkspace>();
    hooks.screens[index(Workspace::applications)] = make<ApplicationsWorkspace>();
    hooks.screens[index(Workspace::startup)] = make<StartupWorkspace>();
    hooks.screens[index(Workspace::similar)] = make<SimilarPhotosWorkspace>();
    hooks.introduction = make<IntroductionView>();
    // One smart scan starts two jobs in the store: the junk scan and the loading of startup items.
    hooks.smartScan = [](AppStore& store) {
        store.scanJunk();
        store.loadStartupItems();
    };
    // Either junk flag is enough to report busy; the loading of startup items does not count.
    hooks.smartScanBusy = [](const AppStore& store) { return *store.junkBusy || *store.junkCleaning; };
    hooks.scanAccess = [](AppStore& store, KitEnvironment& env, const PendingScan& request, QWidget* parent) {
        // The cast makes the lambda's return type the dialog base class, so the caller can handle
        // the sheet without knowing its class.
        return static_cast<QDialog*>(new ScanAccessSheet(store, env, request, parent));
    };
    hooks.scanReport = [](AppStore& store, KitEnvironment& env, QWidget* parent) {
        return static_cast<QDialog*>(new ScanReportView(store, env, parent));
    };
    hooks.cleanupBar = make<CleanupBar>();
    hooks.cleanupReview = [](AppStore& store, KitEnvironment& env, QWidget* parent) {
        return static_cast<QDialog*>(new CleanupReview(store, env, parent));
    };
    hooks.stage = [](AppStore& store, corvand::FileNode& node, const std::string& reason) { store.stage(node, reason); };
    // Shared by pointer, so copies of the hook still find the same window; a pointer held in each
    // copy could lead to one window per copy.
    auto settings = std::make_shared<SettingsHost>();
    hooks.openSettings = [settings](AppStore& store, KitEnvironment& env) {
        // The store and environment of the call that creates the window stay in use; while it
        // exists, later calls only bring it up.
        if (!settings->window) settings->window = new SettingsWindow(store, env, store.updates());
        // Shown first, because a hidden window cannot be activated; raise puts it on top and
        // activateWindow asks for the keyboard focus.
        settings->window->show();
        settings->window->raise();
        settings->window->activateWindow();
    };
    return hooks;
}

} // namespace vellumin
