#pragma once
// The one view model of the application. It lives on the GUI thread, owns every published member the screens show,
// and runs engines on its serial workers (scans, projections and summaries on the analysis worker), hopping back to
// the GUI thread before it assigns anything.
//
// Rules every member follows:
// - A published member announces every assignment through `changed(field)` (also an equal value) and then runs its
//   observer; defaults are set without either.
// - Work that can be overtaken carries a generation (scans) or a cancellable control and task token (projections,
//   summaries); a result that is no longer current is dropped on arrival.
// - Nothing is thrown to a view: refusals and failures end in a banner (notify) or a dialog.
//
// Ownership: the shown scan (`scan`) owns its tree; `focus`, `selection`, `picks`, `projection` and `summary` point
// into that tree and are cleared together with it. Jobs keep the tree they work on alive until they finish.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QPointer>
#include <QWidget>
#include <QTimer>

#include "common/ChartMode.h"
#include "common/FileKind.h"
#include "cleanup/CleanupValidation.h"
#include "cleanup/RemovalEngine.h"
#include "common/ScanControl.h"
#include "developer/CleanupRule.h"
#include "junk/JunkReport.h"
#include "concurrency/SerialWorker.h"
#include "preferences/AppPreferences.h"
#include "projection/ModifiedFilter.h"
#include "updates/UpdateController.h"
#include "projection/Projection.h"
#include "projection/ScanAdjustment.h"
#include "summary/FocusSummary.h"
#include "tree/ScanResult.h"
#include "viewmodel/AccessTypes.h"
#include "viewmodel/PreviewController.h"
#include "viewmodel/Published.h"
#include "viewmodel/QueueItem.h"
#include "viewmodel/VolumeInfo.h"
#include "viewmodel/Workspace.h"

class QMessageBox;
class QFileDialog;

namespace vellumin {

// A new random UUID in its text form.
std::string newUuid();

// The banner a finished scan leaves, the first that applies: stopped, too many items, its access or volume warnings
// ("1 … warning", "2 … warnings"); none for a complete scan without warnings.
std::optional<std::string> scanFinishedBanner(const corvand::ScanResult& result);

// Responses of a native dialog. The first button of an alert proceeds; a refused dialog answers `cancel`.
enum DialogResponse : int { cancel = 0, ok = 1, firstButton = 1000, secondButton = 1001, thirdButton = 1002 };

class AppStore : public StoreAnnouncer {
    Q_OBJECT
public:
    struct Options {
        std::optional<std::string> supportPath;          // default: the run-time environment's support folder
        std::unique_ptr<AppPreferences> preferences;     // default: the run-time environment's preferences
        FullDiskAccessCheck fullDiskAccessCheck;         // default: the native probe
        std::string homePath;                            // default: the user's home folder
        std::chrono::milliseconds settleDelay{120};      // the pause after typing in the search field
        std::function<std::vector<VolumeInfo>()> volumeSource; // default: listVolumes
        std::optional<UpdateController::Environment> updates; // default: this build's update settings
        // Answers native alerts instead of showing them (tests); called like presentNativeAlert, owns the alert.
        std::function<void(QMessageBox* alert, std::function<void(int)> done)> alertPresenter;
        // The application's install prefix, protected from cleanup; default: the folder above the executable's.
        std::optional<std::string> applicationPath;
        // Writes the removal journals of queue cleanups (tests); default: DurableRecord::write.
        corvand::JournalWriter removalJournalWriter;
        // The identifiers of running applications, lower-cased (tests); default: read from /proc.
        std::function<std::unordered_set<std::string>()> runningApplications;
    };

    explicit AppStore(QObject* parent = nullptr);
    explicit AppStore(Options options, QObject* parent = nullptr);
    ~AppStore() override;

    // ---- Window, navigation and presentation
    Published<Workspace> selectedWorkspace{this, StoreField::selectedWorkspace, Workspace::overview};
    Published<bool> showIntroduction{this, StoreField::showIntroduction, true};
    Published<bool> scanSidebar{this, StoreField::scanSidebar, true};
    Published<bool> inspector{this, StoreField::inspector, true};
    Published<bool> showMenuBar{this, StoreField::showMenuBar, true};
    Published<bool> menuBarVisible{this, StoreField::menuBarVisible, false};
    Published<bool> mainWindowVisible{this, StoreField::mainWindowVisible, true};
    Published<bool> scanReportPresented{this, StoreField::scanReportPresented, false};
    Published<bool> nativeDialogOpen{this, StoreField::nativeDialogOpen, false};
    Published<bool> highContrast{this, StoreField::highContrast, false};

    // ---- Explore options and filters
    Published<corvand::ChartMode> mode{this, StoreField::mode, corvand::ChartMode::treemap};
    Published<bool> onDisk{this, StoreField::onDisk, true};
    Published<bool> labels{this, StoreField::labels, true};
    Published<double> depth{this, StoreField::depth, 7.0};
    Published<std::string> colorMode{this, StoreField::colorMode, "By folder"};
    Published<std::string> tableSort{this, StoreField::tableSort, "Size"};
    Published<bool> tableAscending{this, StoreField::tableAscending, false};
    Published<std::string> search{this, StoreField::search, ""};
    Published<corvand::ModifiedFilter> modifiedFilter{this, StoreField::modifiedFilter, corvand::ModifiedFilter::any};
    Published<std::optional<corvand::FileKind>> category{this, StoreField::category, std::nullopt};

    // ---- Scan, projection and selection
    Published<std::optional<corvand::ScanResult>> scan{this, StoreField::scan, std::nullopt};
    Published<std::set<std::string>> scanExcluded{this, StoreField::scanExcluded, {}};
    std::unordered_map<std::string, corvand::ScanAdjustment> scanAdjustments;
    Published<FullDiskAccessStatus> fullDiskAccess{this, StoreField::fullDiskAccess, FullDiskAccessStatus::unknown};
    Published<std::optional<PendingScan>> pendingScan{this, StoreField::pendingScan, std::nullopt};
    Published<corvand::FileNode*> focus{this, StoreField::focus, nullptr};
    Published<corvand::FileNode*> selection{this, StoreField::selection, nullptr};
    Published<std::vector<corvand::FileNode*>> picks{this, StoreField::picks, {}};
    Published<std::shared_ptr<const corvand::Projection>> projection{this, StoreField::projection, nullptr};
    Published<corvand::FocusSummary> summary{this, StoreField::summary, {}};
    Published<bool> summarizing{this, StoreField::summarizing, false};
    Published<bool> scanning{this, StoreField::scanning, false};
    Published<std::string> scanProgress{this, StoreField::scanProgress, ""};
    Published<bool> projecting{this, StoreField::projecting, false};
    Published<std::vector<std::string>> recents{this, StoreField::recents, {}};
    Published<CleanupMode> cleanupMode{this, StoreField::cleanupMode, CleanupMode::general};
    Published<bool> preparingCleanup{this, StoreField::preparingCleanup, false};
    corvand::ScanControlPtr scanControl = corvand::makeScanControl();
    corvand::ScanControlPtr projectionControl = corvand::makeScanControl();
    corvand::ScanControlPtr summaryControl = corvand::makeScanControl();
    std::optional<std::string> scanTargetPath;
    std::string scanGeneration = newUuid();

    // ---- Banner
    Published<std::optional<std::string>> banner{this, StoreField::banner, std::nullopt};
    Published<std::string> bannerID{this, StoreField::bannerID, newUuid()};
    Published<bool> bannerTransient{this, StoreField::bannerTransient, false};

    // ---- Cleanup queue, action token and recovery
    Published<std::vector<QueueItem>> queue{this, StoreField::queue, {}};
    Published<std::optional<std::string>> activeCleanup{this, StoreField::activeCleanup, std::nullopt};
    Published<std::optional<double>> lastCleanup{this, StoreField::lastCleanup, std::nullopt};
    Published<bool> cleanupReviewPresented{this, StoreField::cleanupReviewPresented, false};
    Published<std::vector<std::string>> recoveryRecords{this, StoreField::recoveryRecords, {}};
    std::vector<QueueItem> pendingPlan;
    std::string recoveryLoadGeneration = newUuid();
    // The other two kinds of work the action token excludes: a saved-scan operation and drive ejects.
    Published<std::optional<std::string>> snapshotOperation{this, StoreField::snapshotOperation, std::nullopt};
    Published<std::set<std::string>> ejectingVolumes{this, StoreField::ejectingVolumes, {}};

    // ---- Duplicates and applications (the parts a scan resets and start-up restores)
    Published<bool> duplicateBusy{this, StoreField::duplicateBusy, false};
    Published<bool> duplicateSearched{this, StoreField::duplicateSearched, false};
    Published<double> minimumMB{this, StoreField::minimumMB, 1.0};
    Published<std::map<std::string, std::string>> keepers{this, StoreField::keepers, {}};
    corvand::ScanControlPtr duplicateControl = corvand::makeScanControl();
    Published<std::vector<std::string>> extraAppRoots{this, StoreField::extraAppRoots, {}};
    Published<std::vector<std::string>> quarantinedStartupItems{this, StoreField::quarantinedStartupItems, {}};
    Published<bool> spaceAlerts{this, StoreField::spaceAlerts, false};

    // ---- Junk and developer clean-up (AppStoreJunk.cpp)
    Published<std::optional<corvand::JunkReport>> junk{this, StoreField::junk, std::nullopt};
    Published<std::set<std::string>> junkSelection{this, StoreField::junkSelection, {}}; // item paths
    Published<bool> junkBusy{this, StoreField::junkBusy, false};         // a junk scan runs
    Published<bool> junkCleaning{this, StoreField::junkCleaning, false}; // a junk clean-up runs
    Published<corvand::JunkProgress> junkProgress{this, StoreField::junkProgress, {0, 0, 0, "Listing locations"}};
    // Local snapshot names; they come from the privileged helper, so the list stays empty until the helper client
    // exists.
    Published<std::vector<std::string>> localSnapshots{this, StoreField::localSnapshots, {}};
    // The developer clean-up candidates of the shown scan, published after each completed scan.
    Published<std::vector<corvand::PresetHit>> developerHits{this, StoreField::developerHits, {}};
    corvand::ScanControlPtr junkControl = corvand::makeScanControl();
    void scanJunk();
    void stopJunkScan();
    void toggleJunk(const corvand::JunkItem& item);
    void setJunkGroup(const corvand::JunkGroup& group, bool selected);
    // The items of `junk` whose paths are selected, in report order, and their saturating byte sum.
    std::vector<corvand::JunkItem> selectedJunk() const;
    int64_t selectedJunkBytes() const;
    // Lower-cased identifiers of the running applications other than this one, read once per event-loop turn.
    std::unordered_set<std::string> runningApplicationIds();
    // Re-checks, confirms and cleans the selected junk under the action token; one status line reports the result.
    void cleanJunk();

    // ---- Volumes: listed at start-up and after every scan
    Published<std::vector<VolumeInfo>> volumes{this, StoreField::volumes, {}};

    // ---- Services
    AppPreferences& preferences() const noexcept { return *preferences_; }
    // The application's support folder; the store creates it (mode 0700) when it starts.
    const std::string& supportPath() const noexcept { return supportPath_; }
    // The one software-update controller, made when the store starts and kept for the life of the application.
    UpdateController& updates() noexcept { return *updates_; }
    const std::string& homePath() const noexcept { return homePath_; }
    PreviewController& previewController() noexcept { return previewController_; }
    // The full-file-access probe the store was made with.
    const FullDiskAccessCheck& fullDiskAccessCheck() const noexcept { return fullDiskAccessCheck_; }

    // ---- Computed reads
    Workspace workspace() const noexcept { return *selectedWorkspace; }
    bool queueExpanded() const noexcept { return *cleanupReviewPresented; }
    void setQueueExpanded(bool expanded) { cleanupReviewPresented.set(expanded); }
    bool cleanupBusy() const noexcept { return activeCleanup->has_value(); }
    bool snapshotBusy() const noexcept { return snapshotOperation->has_value(); }
    bool monitorRequested() const noexcept {
        return *menuBarVisible || (*mainWindowVisible && workspace() == Workspace::monitor);
    }
    bool filtering() const noexcept;
    std::string filterTitle() const;
    int64_t currentSize() const noexcept;
    int64_t fullBytes(const corvand::FileNode& node, bool onDiskBytes) const noexcept;
    corvand::AdjustedCounts fullCounts(const corvand::FileNode& node) const noexcept;
    int64_t size(const corvand::FileNode& node) const noexcept;
    std::vector<corvand::FileNode*> remainingChildren(const corvand::FileNode& node) const;
    int64_t queueBytes() const noexcept;
    // The volume mounted at "/" (see startupVolumeOf), and the volume holding the shown scan's root (none without a
    // scan). Computed on every read.
    std::optional<VolumeInfo> startupVolume() const;
    std::optional<VolumeInfo> scanVolume() const;

    // ---- Navigation
    bool navigate(Workspace target);

    // ---- Scanning
    void scanRoot(const std::string& path);
    // A URL the application was asked to open: a file URL or a scan link. An invalid one shows its message.
    void openExternal(const std::string& urlText);
    void resumePendingScanWithCurrentAccess();
    void chooseFolder();
    void scanDeveloperFiles();
    void discardScan();
    // A volume was mounted (no path) or unmounted (its path): reads the volume list again in both cases; an unmount
    // also drops a pending scan and discards the scan whose root lies on that volume.
    void volumeChanged(const std::optional<std::string>& unmountedVolume);
    std::string permissionAppName() const;
    // Reads the volume list again and publishes it.
    void refreshVolumes();
    // There is no settings page for a program's file access that every desktop can open, so this names the way there
    // in a banner that stays until dismissed.
    void permissionSettings();

    // ---- Projection, summary and selection
    void project(bool settle);
    void summarize();
    void pick(corvand::FileNode* node, bool extend);
    void drill(corvand::FileNode* node);

    // ---- Removals seen by the shown scan and the store's lists
    void forgetRemoved(const std::vector<std::string>& paths);

    // ---- Cleanup queue, action token and recovery records (AppStoreCleanup.cpp)
    // The one-action-at-a-time token: a new UUID, or nothing (with the refusal banner) while a token is held, a
    // saved-scan operation runs or a drive is being ejected. endCleanup releases only the token held, then refreshes
    // the recovery records; any other token is ignored.
    std::optional<std::string> beginCleanup();
    void endCleanup(const std::string& token);
    // Stages (path, expected bytes) pairs into the queue; every refusal and result is reported in the banner.
    void stagePaths(const std::vector<std::pair<std::string, int64_t>>& items, bool review, const std::string& reason);
    // Stages a scanned node (a folder with the review of its scanned contents, less what was removed since).
    void stage(corvand::FileNode& node, const std::string& reason);
    void stagePicks();
    // Stages the largest files below `folder` that pass the current filter (at most 2,000), off the GUI thread first.
    void stageMatching(corvand::FileNode* folder);
    // The files below `node` that pass the current projection, largest first, at most `limit`; `done` runs on the GUI
    // thread (with nothing when the shown scan changed meanwhile).
    void matchingFiles(corvand::FileNode* node, int64_t limit, std::function<void(std::vector<corvand::FileNode*>)> done);
    bool isKeeperCovered(const std::string& path) const;
    // The review sheet's "Move to Trash…": checks the queue again, confirms in an alert, runs the removal.
    void confirmCleanup();
    void refreshRecoveryRecords();
    void markRecoveryRecordsReviewed();
    // How a recorded action ended, as the action reports it.
    struct ActionReport {
        enum class Kind { completed, notStarted, failed } kind = Kind::completed;
        std::string text; // completed: the journal's detail; notStarted: the message; failed: the error
    };
    // How recordedAction ended for its caller: ok, or the message to show. `recordSaved` is false when the action
    // completed but its closing record could not be written.
    struct RecordedOutcome {
        bool ok = false;
        bool notStarted = false;
        bool recordSaved = true;
        std::string message;
    };
    using JournalWrite = corvand::JournalWriter;
    // Writes an "action-" journal, runs `action` (which calls its argument once, on the GUI thread, when it ends)
    // and records how it ended; `done` gets the outcome. Nothing runs unless the journal's first two writes worked.
    void recordedAction(const std::string& kind, const std::string& target,
                        std::function<void(std::function<void(ActionReport)>)> action,
                        std::function<void(RecordedOutcome)> done, JournalWrite writeJournal = {});
    const std::optional<std::string>& applicationPath() const noexcept { return applicationPath_; }

    // ---- Banners, dialogs, preview
    void notify(const std::string& text, bool transient);
    // The window dialogs attach to, recognised by identity. The shell registers it once.
    void setMainWindow(QWidget* window);
    QWidget* nativeDialogParent() const;
    // Shows the alert as a window-modal sheet and calls `done` with its response; refused (cancel at once, nothing
    // shown) while another dialog is up or when no window can carry it. The store deletes the alert afterwards.
    void presentNativeAlert(QMessageBox* alert, std::function<void(int)> done);
    // Shows the panel on the main window, or on its own without one; `done` gets ok or cancel.
    void presentNativePanel(QFileDialog* panel, std::function<void(int)> done);
    void preview(const std::string& path);

    // The analysis worker: scans, projections and summaries run there one at a time.
    SerialWorker& analysisWorker() noexcept { return *analysisWorker_; }
    // The inventory worker: the application inventory runs there, one at a time.
    SerialWorker& inventoryWorker() noexcept { return *inventoryWorker_; }

private:
    void installObservers();
    void restorePreferences();
    void savePreference(const char* key, std::optional<PreferenceValue> value) { preferences_->set(std::move(value), key); }
    void onDepthChanged();
    void onSelectionChanged();
    void workspaceChanged();
    void beginScan(const std::string& path);
    void runScanJob(const std::string& path, corvand::ScanControlPtr control, std::string generation);
    void publishScanResult(corvand::ScanResult result, const std::string& path, const std::string& generation);
    void finishScanJob(const corvand::ScanResult& result, const std::string& generation);
    void cancelProjectionAndSummary();
    // Clears the shown scan and everything that points into it (the filters and the workspace stay).
    void clearShownScan();
    void excludeFromScan(const std::vector<std::string>& removed);
    bool refreshQueueBeforeCleanup();
    void remeasure(std::vector<QueueItem> changed);
    void runCleanup(std::string token, corvand::StampsByPath keepers);
    void finishCleanup(const std::string& token, const corvand::RemovalReport& report);
    void publishJunk(corvand::JunkReport report, const std::vector<corvand::JunkItem>& systemItems);
    void refreshJunk(std::vector<corvand::JunkItem> items, std::unordered_set<std::string> running,
                     std::function<void()> done);
    void runJunkCleanup(std::string token, std::vector<corvand::JunkItem> selected,
                        std::unordered_set<std::string> running);
    void findDeveloperHits(const std::string& generation);
    const corvand::ScanAdjustment* adjustmentFor(const corvand::FileNode& node) const;

    std::unique_ptr<AppPreferences> preferences_;
    std::string supportPath_;
    std::unique_ptr<UpdateController> updates_;
    std::string homePath_;
    FullDiskAccessCheck fullDiskAccessCheck_;
    std::chrono::milliseconds settleDelay_;
    std::function<std::vector<VolumeInfo>()> volumeSource_;
    std::function<void(QMessageBox*, std::function<void(int)>)> alertPresenter_;
    std::optional<std::string> applicationPath_;
    corvand::JournalWriter removalJournalWriter_;
    std::function<std::unordered_set<std::string>()> runningApplications_;
    std::optional<std::unordered_set<std::string>> runningCache_;
    std::unique_ptr<SerialWorker> analysisWorker_;
    std::unique_ptr<SerialWorker> inventoryWorker_;
    PreviewController previewController_;
    QPointer<QWidget> mainWindow_;
    QTimer settleTimer_;
    uint64_t projectionTask_ = 0; // 0: none; a new token per project(), cleared by cancellation
    uint64_t summaryTask_ = 0;
    uint64_t nextTask_ = 0;
    std::function<void()> settledProjection_;
};

} // namespace vellumin
