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

#include <atomic>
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

#include "applications/ApplicationScanner.h"
#include "common/ChartMode.h"
#include "common/FileKind.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "largefiles/LargeFileScanner.h"
#include "cleanup/CleanupValidation.h"
#include "cleanup/RemovalEngine.h"
#include "common/ScanControl.h"
#include "common/UserDirs.h"
#include "signatures/GuardReport.h"
#include "signatures/SignatureSource.h"
#include "duplicates/DuplicateGroup.h"
#include "photos/SimilarPhoto.h"
#include "developer/CleanupRule.h"
#include "junk/HeldFiles.h"
#include "junk/JunkReport.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/JobWatch.h"
#include "concurrency/MountBatch.h"
#include "concurrency/SerialWorker.h"
#include "helperclient/HelperRegistration.h"
#include "helperclient/LocalSnapshotNames.h"
#include "preferences/AppPreferences.h"
#include "projection/ModifiedFilter.h"
#include "updates/UpdateController.h"
#include "projection/Projection.h"
#include "snapshots/SnapshotRepository.h"
#include "startup/StartupScanner.h"
#include "projection/ScanAdjustment.h"
#include "summary/FocusSummary.h"
#include "tree/ScanResult.h"
#include "viewmodel/AccessTypes.h"
#include "viewmodel/MenuHealth.h"
#include "viewmodel/PreviewController.h"
#include "viewmodel/Published.h"
#include "viewmodel/QueueItem.h"
#include "viewmodel/VolumeInfo.h"
#include "viewmodel/Workspace.h"
#include "monitor/MemoryPressure.h"
#include "monitor/SpaceAlertPolicy.h"
#include "monitor/SystemSampler.h"
#include "privacy/PrivacyScanner.h"

class QMessageBox;
class QPushButton;
class QFileDialog;
class QSocketNotifier;

namespace vellumin {

class KitAssets;

class SpaceNotifier;

// A new random UUID in its text form.
std::string newUuid();

// The banner shown when a setting could not be written to the settings file.
extern const char* const kSettingsNotSavedNotice;

// The banner a finished scan leaves, the first that applies: stopped, out of memory, too many items, its access or
// volume warnings ("1 … warning", "2 … warnings"); none for a complete scan without warnings. Out of memory names
// the process's own address-space limit when `addressSpaceLimited` (scanOutOfMemoryText).
std::optional<std::string> scanFinishedBanner(const corvand::ScanResult& result, bool addressSpaceLimited);
// The same for this process now (Scanner::addressSpaceLimited).
std::optional<std::string> scanFinishedBanner(const corvand::ScanResult& result);

// What a scan that ran out of memory says: `partial` when it keeps what it read, else that nothing could be kept.
// Under an address-space limit of the process's own (`ulimit -v`) the limit is what ran out, however much the computer
// has free: the text names it and asks for a higher limit instead of closing other apps.
std::string scanOutOfMemoryText(bool partial, bool addressSpaceLimited);

// Responses of a native dialog. The first button of an alert proceeds; a refused dialog answers `cancel`.
enum DialogResponse : int { cancel = 0, ok = 1, firstButton = 1000, secondButton = 1001, thirdButton = 1002 };

// A confirmation alert for presentNativeAlert, with the warning icon or the information one: `text` and `info` shown
// as plain text (file names are never markup), the first button `proceed` is the default, Cancel answers Escape.
QMessageBox* confirmationAlert(bool warning, const std::string& text, const std::string& info, const QString& proceed);

// Adds a button to an alert for presentNativeAlert and marks it with its place among the buttons added so far, which
// is the response it answers (firstButton, secondButton …). QMessageBox lists and lays out its buttons by role, so
// their order there says nothing about which one was meant to proceed.
QPushButton* addAlertButton(QMessageBox* alert, const QString& text, int role);

struct StagingCheck; // what staging learnt of one item (AppStoreCleanup.cpp)
struct ItemPresence; // an item's stamp, or why it could not be read (AppStoreCleanup.cpp)

class AppStore : public StoreAnnouncer {
    Q_OBJECT
public:
    // What a file panel asks the user for: a file to open, or where to save one.
    struct FileRequest {
        QString title;
        bool save = false;
        QString nameFilter;
        QString defaultSuffix; // save panels
        QString suggestedName; // save panels
        QString acceptLabel;   // empty: the panel's own
    };
    // Answers a file request with the chosen file's path, or none when the user cancelled.
    using FileChooser = std::function<void(const FileRequest&, std::function<void(std::optional<QString>)>)>;

    struct Options {
        std::optional<std::string> supportPath;          // default: the run-time environment's support folder
        std::unique_ptr<AppPreferences> preferences;     // default: the run-time environment's preferences
        FullDiskAccessCheck fullDiskAccessCheck;         // default: the native probe
        std::string homePath;                            // default: the user's home folder
        // The table of places every feature and the safety policy read (tests); default: made once here from the
        // environment for `homePath` (the XDG variables as the base-directory rules give them), below the startup
        // options' system root.
        std::optional<corvand::PlaceTable> places;
        std::chrono::milliseconds settleDelay{120};      // the pause after typing in the search field
        // What start-up found before the store was made (the places the toolkit's own look-ups were kept off:
        // corvand::ToolkitPlaces), said with the store's own start-up notices; empty: nothing.
        std::string startNotice;
        std::function<std::vector<VolumeInfo>()> volumeSource; // default: listVolumes
        std::optional<UpdateController::Environment> updates; // default: this build's update settings
        // Answers native alerts instead of showing them (tests); called like presentNativeAlert, owns the alert.
        std::function<void(QMessageBox* alert, std::function<void(int)> done)> alertPresenter;
        // The application's install prefix, protected from cleanup; default: the folder above the executable's.
        std::optional<std::string> applicationPath;
        // Writes the removal journals of queue cleanups (tests); default: DurableRecord::write.
        corvand::JournalWriter removalJournalWriter;
        // The folders tried for the signature rules; default: the standard ones, then ../share/vellumin/signatures
        // beside the program.
        std::optional<std::vector<std::string>> signatureRoots;
        // The saved-scan library's limits (tests); default: the standard ones.
        corvand::SnapshotLimits snapshotLimits;
        // Answers open and save panels instead of showing them (tests); called like presentNativePanel.
        std::function<void(QFileDialog* panel, std::function<void(int)> done)> panelPresenter;
        // Where the files of saved-scan imports and exports come from; default: the file panel (runPanel).
        FileChooser fileChooser;
        // Where alerts take their pictures from; default: the program's assets, found beside it on the first alert.
        std::shared_ptr<const KitAssets> alertAssets;
        // Keep watch (tests): the sampler's sources, the loop's period, the space watcher's timers, clock (seconds
        // since 1970) and Trash, the notification service, the drive ejector, and the mount table watched for
        // changes. Defaults: this machine, 2 s, 900 s and 60 s, the system clock, the home Trash, the desktop's
        // notifications on the session bus, UDisks2 on the system bus, /proc/self/mountinfo.
        std::optional<corvand::SamplerSource> samplerSource;
        std::chrono::milliseconds monitorPeriod{2000};
        std::chrono::milliseconds spaceCheckPeriod{900'000};
        std::chrono::milliseconds firstSpaceCheck{60'000};
        std::function<double()> clock;
        std::optional<std::string> trashPath;
        std::shared_ptr<SpaceNotifier> notifier;
        std::function<void(const std::string& mountPoint, std::function<void(std::optional<std::string>)> done)> ejector;
        // The mount points whose drives may be ejected (removable, holding only the user's media), and how long an
        // eject goes before the panel says it is still waiting (UDisks2's run stops starting calls a call's limit
        // before it); the drive stays marked as being ejected until the ejector answers. Defaults: UDisks2 on the
        // system bus, 150 s.
        std::function<void(std::function<void(std::set<std::string>)> done)> ejectableDrives;
        std::chrono::milliseconds ejectLimit{150'000};
        std::string mountTable = "/proc/self/mountinfo";
        std::string spaceVolume = "/"; // the volume the low-space alert watches
        // Where the root helper and systemd's manager are (tests: a private bus and the test's uid); default: the
        // system bus and root.
        std::optional<HelperEndpoint> helperEndpoint;
        // The identifiers of running applications, lower-cased (tests); default: read from /proc.
        std::function<std::unordered_set<std::string>()> runningApplications;
        // The processes whose open files mark junk caches in use (tests: a fake table); default: /proc.
        std::shared_ptr<const corvand::ProcessTable> processTable;
        // Lists the browser privacy items of the table of places, off the GUI thread (tests); default:
        // PrivacyScanner::scan.
        std::function<std::vector<corvand::PrivacyItem>(const corvand::PlaceTable& places,
                                                        std::vector<std::string>* notes)>
            privacyScanner;
        // snapper and pkexec for listing and deleting local snapshots (tests: a fake runner); default: the system's.
        std::optional<SnapshotTools> snapshotTools;
        // The application inventory (tests): the system root its folders are read below, the package-manager
        // queries and the pause between checks that a quitting application has ended. Defaults: "/", the files of
        // the package managers below that root, 100 ms.
        std::string applicationsRoot = "/";
        std::function<corvand::PackageQueries()> packageQueries;
        std::chrono::milliseconds quitCheckInterval{100};
        // Startup items (tests): the user's systemd manager (a connection name; empty: the session bus), the folders
        // of desktop entries that name applications (default: the standard ones), a prefix for the system's unit and
        // autostart folders (default: none), how a settings program is started (default: detached, no shell) and
        // which (default: the desktop's own), and dpkg's file lists.
        struct Startup {
            QString userManager;
            std::optional<std::vector<std::string>> applicationFolders;
            std::string systemRoot;
            std::function<bool(const std::vector<std::string>& command)> launch;
            std::function<std::optional<std::vector<std::string>>()> settingsCommand;
            std::string packageLists = "/var/lib/dpkg/info";
        } startup;
    };

    explicit AppStore(QObject* parent = nullptr);
    explicit AppStore(Options options, QObject* parent = nullptr);
    ~AppStore() override;

    // Asks every running scan, search and load to stop, and stops the store's timers; nothing is waited for. Called
    // when the program quits, and by the destructor.
    void stopAllWork();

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
    // The groups of the last completed search, largest saving first; they point into the shown scan's tree and are
    // emptied with it. `duplicateStopped`: the last search was stopped before it finished (cleared by the next one).
    Published<std::vector<corvand::DuplicateGroup>> duplicateGroups{this, StoreField::duplicateGroups, {}};
    Published<std::string> duplicateProgress{this, StoreField::duplicateProgress, ""};
    Published<bool> duplicateStopped{this, StoreField::duplicateStopped, false};
    // ---- Similar photos (AppStoreSimilar.cpp): the last report (a stopped one too), the running search, its latest
    // progress, the photos picked for removal and the search's control.
    Published<std::optional<corvand::SimilarReport>> similar{this, StoreField::similar, std::nullopt};
    Published<bool> similarBusy{this, StoreField::similarBusy, false};
    Published<std::optional<corvand::SimilarProgress>> similarProgress{this, StoreField::similarProgress, std::nullopt};
    Published<std::set<std::string>> similarSelection{this, StoreField::similarSelection, {}};
    corvand::ScanControlPtr similarControl = corvand::makeScanControl();
    // The running search's: a report is published only while its generation is the store's (see findSimilarPhotos).
    std::string similarGeneration = newUuid();
    Published<std::vector<std::string>> extraAppRoots{this, StoreField::extraAppRoots, {}};
    Published<std::vector<std::string>> quarantinedStartupItems{this, StoreField::quarantinedStartupItems, {}};
    Published<bool> spaceAlerts{this, StoreField::spaceAlerts, false};

    // ---- Signature check (AppStoreGuard.cpp)
    Published<bool> guardBusy{this, StoreField::guardBusy, false};
    Published<std::string> guardProgress{this, StoreField::guardProgress, ""};
    Published<std::optional<corvand::GuardReport>> guardReport{this, StoreField::guardReport, std::nullopt};
    Published<std::optional<std::string>> guardError{this, StoreField::guardError, std::nullopt};
    Published<std::optional<corvand::SignatureSource>> guardSource{this, StoreField::guardSource, std::nullopt};
    corvand::ScanControlPtr guardControl = corvand::makeScanControl();
    std::string guardGeneration = newUuid();

    // ---- Saved scans (AppStoreSnapshots.cpp)
    // The library as last loaded, newest first; a saved or imported snapshot is put in front until the next load.
    Published<std::vector<corvand::SnapshotSummary>> saved{this, StoreField::saved, {}};
    Published<bool> snapshotLoading{this, StoreField::snapshotLoading, false};
    Published<bool> captureBusy{this, StoreField::captureBusy, false};
    // The two sides of a comparison (snapshot ids); cleared when their snapshot leaves the library.
    Published<std::optional<std::string>> beforeID{this, StoreField::beforeID, std::nullopt};
    Published<std::optional<std::string>> afterID{this, StoreField::afterID, std::nullopt};
    std::string snapshotLoadGeneration = newUuid();

    // Reloads `saved` off the GUI thread; skipped while a snapshot operation holds its token (its end reloads).
    void loadSnapshots();
    // The snapshot token: refused (with a banner) while another snapshot operation runs or while an action token
    // other than `cleanupToken` is held. Taking it drops any load in flight; ending it reloads the library.
    std::optional<std::string> beginSnapshotOperation(const std::optional<std::string>& cleanupToken);
    void endSnapshotOperation(const std::string& token);
    // Saves the shown scan; asks for a file and imports it; asks for a place and exports; confirms and moves to the
    // Trash under a "trash-" journal (holding the action token too). Every outcome ends in a banner.
    void capture();
    void importSnapshot();
    void exportSnapshot(const corvand::SnapshotSummary& snapshot);
    void deleteSnapshot(const corvand::SnapshotSummary& snapshot);
    // Compares two library snapshots on the library's worker; `done` runs on the GUI thread unless `control` was
    // cancelled meanwhile, with the comparison or the error's text.
    void compareSnapshots(const corvand::SnapshotSummary& before, const corvand::SnapshotSummary& after,
                          corvand::ScanControlPtr control,
                          std::function<void(std::optional<corvand::ScanComparison>, std::string error)> done);
    const corvand::SnapshotRepository& snapshotRepository() const noexcept { return *snapshotRepository_; }
    // ---- Large files (AppStoreLargeFiles.cpp)
    // The last report (none until a scan finished; removals elsewhere take their paths out of it), the ticked paths,
    // whether a scan runs, and its last progress (none when a scan starts, kept when it ends). `largeControl` is
    // replaced at each start; the screen's stop cancels it and the scan then publishes its partial report.
    Published<std::optional<corvand::LargeFileReport>> largeFiles{this, StoreField::largeFiles, std::nullopt};
    Published<std::set<std::string>> largeSelection{this, StoreField::largeSelection, {}};
    Published<bool> largeBusy{this, StoreField::largeBusy, false};
    Published<std::optional<corvand::LargeFileProgress>> largeProgress{this, StoreField::largeProgress, std::nullopt};
    corvand::ScanControlPtr largeControl = corvand::makeScanControl();
    // Scans the home folder for items of at least `minimum` allocated bytes; ignored while a scan runs.
    void scanLargeFiles(int64_t minimum);
    // Stages the files, in order, with their reclaimable bytes and the reason "Large file", and opens the review.
    void reviewLargeFiles(const std::vector<corvand::LargeFile>& files);
    // ---- Junk and developer clean-up (AppStoreJunk.cpp)
    Published<std::optional<corvand::JunkReport>> junk{this, StoreField::junk, std::nullopt};
    Published<std::set<std::string>> junkSelection{this, StoreField::junkSelection, {}}; // item paths
    Published<bool> junkBusy{this, StoreField::junkBusy, false};         // a junk scan runs
    Published<bool> junkCleaning{this, StoreField::junkCleaning, false}; // a junk clean-up runs
    Published<corvand::JunkProgress> junkProgress{this, StoreField::junkProgress, {0, 0, 0, "Listing locations"}};
    // Local snapshot names, listed by every junk scan that is not stopped before its scanner returns.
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

    // ---- Browser privacy data (AppStorePrivacy.cpp)
    // The last load's items (none until the first load published; never none again) and the ticked item ids. Every
    // load takes a new `privacyGeneration` and publishes only while it is still current; a clearing run takes one
    // too when its files start to move, so a load begun before then never shows what was cleared.
    Published<std::optional<std::vector<corvand::PrivacyItem>>> privacyItems{this, StoreField::privacyItems,
                                                                             std::nullopt};
    Published<std::set<std::string>> privacySelection{this, StoreField::privacySelection, {}};
    std::string privacyGeneration = newUuid();
    // Lists the browsers' history and cookie files off the GUI thread, then publishes them and keeps only the ticked
    // ids that are still listed. Runs each time the Privacy workspace is shown.
    void loadPrivacyItems();
    // Moves the ticked items' files to the Trash under a "trash-" journal after the running-browser check and a
    // confirmation, holding the action token; then lists the browsers again. Every refusal and result is a banner.
    void clearPrivacyItems();
    // Whether the browser with this identifier (PrivacyItem::identifier) runs now.
    bool isRunning(const std::string& browserIdentifier);
    // ---- Applications (AppStoreApplications.cpp)
    // The last inventory (none until a scan completed; pruned by removals), whether a scan runs and its last
    // progress text. `appControl` is replaced by every loadApps(); a result or progress of a cancelled control is
    // dropped on arrival.
    Published<std::optional<corvand::AppInventory>> inventory{this, StoreField::inventory, std::nullopt};
    Published<bool> appBusy{this, StoreField::appBusy, false};
    Published<std::string> appProgress{this, StoreField::appProgress, ""};
    corvand::ScanControlPtr appControl = corvand::makeScanControl();
    // The Applications screen's "Show system apps" switch. Kept here rather than in the screen, which is made anew
    // each time the workspace is shown (a scan elsewhere moves the window to Explore), so the choice lasts the run.
    bool showSystemApps = false;
    // Cancels any running inventory and starts a new one over the standard folders and extraAppRoots. A job silent
    // past kJobSilenceLimit (its thread held in a file system that stopped answering) is ended from here: the busy
    // flag goes down, a notice says why, its late answer is dropped, and the next inventory runs on a new worker.
    void loadApps();
    void cancelApplicationScan();
    // Asks for a folder, adds it to extraAppRoots (resolved), saves and rescans; removing saves and rescans too.
    void addApplicationFolder();
    void removeApplicationFolder(const std::string& path);
    // Refuses, or asks the user to quit the running application and waits for it, or stages the application and
    // its support entries that belong to it alone for review.
    void stageApp(const corvand::InstalledApplication& app);
    // This program itself: its own entry, its install prefix or its executable, compared by resolved paths. Each path
    // is resolved on the lane of the mount it reaches (callOnMount), within the file-system limit: an application with
    // a path on a drive that does not answer counts as this program's, so it is never offered for removal from here,
    // while an application elsewhere is judged as ever.
    bool isOwnApplication(const corvand::InstalledApplication& app) const;

    // A call that reads the file system at `path`, made for the window's thread on the lane of the mount holding it
    // (callOnMount): its answer, or `otherwise` when the mount did not answer within the file-system limit (or no
    // thread could start to ask it).
    template <class F>
    std::invoke_result_t<F> askWithinLimit(const std::string& path, F call, std::invoke_result_t<F> otherwise) const {
        auto asked = callOnMount(mountLanes_, path, std::move(call));
        return asked.answered() ? std::move(*asked.value) : std::move(otherwise);
    }
    // The same on `lane`: for a read that may follow a link off the mount its path names (a startup entry or a desktop
    // entry linked onto a share), so a dead share never leaves that mount's lane waiting.
    template <class F>
    std::invoke_result_t<F> askOnLane(CallLane& lane, F call, std::invoke_result_t<F> otherwise) const {
        auto asked = callWithinLimit(std::move(call), &lane);
        return asked.answered() ? std::move(*asked.value) : std::move(otherwise);
    }
    // The folders user-dirs.dirs names, read within the file-system limit on the lane of the mount the file reaches
    // (the config home may be on a share, or the file linked onto one); nothing when it did not answer.
    std::optional<std::vector<corvand::UserDir>> namedUserDirs() const;
    // A watch on a job's control, owned by the store (see JobWatch): `ended` runs once when the job is silent past
    // the limit or stopped and not ending. The watch is finished and let go by `jobAnswered`. A job on the shared
    // pool (`onSharedPool`) that is ended leaves its pool thread behind: the pool is lent one more thread for it, so
    // jobs held by a dead share never starve the pool the toolkit paints with.
    QPointer<JobWatch> watchJob(corvand::ScanControlPtr control, std::function<void()> ended, bool onSharedPool = true);
    static void jobAnswered(QPointer<JobWatch>& watch);
    // The notice of a job the store ended for its silence: "<job> was stopped: “<share>” isn’t responding. …", naming
    // the mounts known silent, else saying a drive it reads may not be answering.
    static std::string endedJobText(std::string_view job);
    // ---- Startup items (AppStoreStartup.cpp)
    // The last list (none until a load finished), and whether a load runs. A load publishes only while
    // `startupGeneration` is still the one it started with: a removal, a quarantine or another publisher renews it,
    // so an older reading never brings back an item that is gone; such a load is started again when it ends.
    Published<std::optional<std::vector<corvand::StartupItem>>> startupItems{this, StoreField::startupItems,
                                                                             std::nullopt};
    Published<bool> startupBusy{this, StoreField::startupBusy, false};
    std::string startupGeneration = newUuid();
    // Reads the user's loaded units and every startup place off the GUI thread; nothing while a load runs.
    void loadStartupItems();
    // Reads them again after they changed outside this list: a load that runs now reads again when it ends.
    void reloadStartupItems();
    // Desktop id → application name, for the running applications that have a desktop entry.
    std::map<std::string, std::string> knownAppNames();
    // Takes an item out of startup under the action token after the user confirms: a user's unit is stopped and
    // disabled when loaded and its file moved to the Trash under a "startup-" journal written before anything
    // changes; an item for all users or a system service is quarantined by the helper. Every outcome is a banner.
    void removeStartupItem(const corvand::StartupItem& item);
    // Stops and disables a loaded unit of the user's own under an "action-" journal, when its file is still exactly
    // `expected` and may be removed. Nothing to do (an autostart entry, a unit not loaded) is success. `done` gets
    // none or the text to show.
    void stopUserStartupItem(const corvand::StartupItem& item, const corvand::FileStamp& expected,
                             std::function<void(std::optional<std::string>)> done);
    // The desktop's own settings page for startup applications, when this desktop has one installed.
    std::optional<std::vector<std::string>> loginItemsSettingsCommand() const;
    void openLoginItemsSettings();

    // ---- Volumes: listed at start-up and after every scan
    Published<std::vector<VolumeInfo>> volumes{this, StoreField::volumes, {}};

    // ---- Keep watch: the live monitor, drives, sleep and wake, space alerts (AppStoreMonitor.cpp)
    static constexpr size_t kHistoryLength = 90;
    Published<corvand::MonitorSample> monitor{this, StoreField::monitor, {}};
    Published<corvand::MemoryPressure> memoryPressure{this, StoreField::memoryPressure, corvand::MemoryPressure::unknown};
    Published<std::vector<double>> cpuHistory{this, StoreField::cpuHistory, {}};
    Published<std::vector<double>> netHistory{this, StoreField::netHistory, {}};
    Published<std::vector<double>> memoryHistory{this, StoreField::memoryHistory, {}};
    Published<std::optional<std::string>> menuMessage{this, StoreField::menuMessage, std::nullopt};
    // Starts the sampling loop (a reading every 2 s on the monitor worker) while monitorRequested() holds, stops it
    // otherwise. Idempotent.
    void updateMonitorDemand();
    bool monitorRunning() const noexcept { return monitorTask_ != 0; }
    // Sleep stops the loop; wake reads the volumes again and restarts it (with fresh baselines) when still wanted.
    void willSleep();
    void didWake();
    // Watches the mount table and logind's sleep signal, once per store.
    void observeWorkspace();
    // The drives among `volumes` that may be ejected: those UDisks2 last reported as removable or ejectable media
    // holding none of the system's own mounts (asked again whenever the list of volumes changes).
    std::vector<VolumeInfo> connectedVolumes() const;
    // Ejects a connected drive through UDisks2; the outcome ends in `menuMessage`. Several drives may be ejected at
    // once, each drive once at a time. An eject that has not ended within the eject limit is not given up: the message
    // says it is still waiting ("Still ejecting …") and the drive stays marked until the disk service answers.
    void ejectVolume(const VolumeInfo& volume);
    // The tray panel's verdict and suggested next step over the store as it stands now (MenuHealth.h).
    MenuHealth menuHealth() const;
    MenuRecommendation menuRecommendation() const;
    void startSpaceWatcher();
    // Checks the free space of the watched volume, and the Trash's size now and then, with the volumes listed afresh
    // (on their worker: the check ends when they are answered).
    void checkSpace();
    void checkSpaceOf(const std::vector<VolumeInfo>& fresh);
    void setSpaceAlerts(bool on);
    bool spaceWatcherRunning() const noexcept { return spaceTimer_ != nullptr; }
    // ---- Privileged helper (AppStoreHelper.cpp)
    // The registration status as systemd last reported it (read once at start, without a compatibility check), the
    // text of the last failed compatibility check, and whether one runs. A check applies its result only while
    // helperCheckGeneration is still the one it set; every refresh renews it.
    Published<HelperStatus> helperStatus{this, StoreField::helperStatus, HelperStatus::notFound};
    Published<std::optional<std::string>> helperConnectionIssue{this, StoreField::helperConnectionIssue, std::nullopt};
    Published<bool> helperChecking{this, StoreField::helperChecking, false};
    std::string helperCheckGeneration = newUuid();
    // Registered and no compatibility issue recorded: system actions may use the helper.
    bool helperEnabled() const noexcept;
    // The Settings sentence for the helper's state.
    std::string helperStatusDescription() const;
    // Reads the status again (asynchronously), clears the issue and starts a compatibility check when enabled.
    void refreshHelperStatus();
    // Probes the helper (5 s) when enabled; a failure becomes helperConnectionIssue.
    void checkHelperCompatibility();
    // Under the action token: the consent alert, then registration with systemd and a notice by the new status.
    void enableHelper();
    // Under the action token: removes the registration; a failure is reported and changes nothing here.
    void disableHelper();
    const HelperEndpoint& helperEndpoint() const noexcept { return helperEndpoint_; }
    const SnapshotTools& snapshotTools() const noexcept { return snapshotTools_; }

    // ---- Services
    AppPreferences& preferences() const noexcept { return *preferences_; }
    // The application's support folder; the store creates it (mode 0700) when it starts.
    const std::string& supportPath() const noexcept { return supportPath_; }
    // The one software-update controller, made when the store starts and kept for the life of the application.
    UpdateController& updates() noexcept { return *updates_; }
    const std::string& homePath() const noexcept { return homePath_; }
    const corvand::PlaceTable& places() const noexcept { return places_; }
    // The context the safety policy and the removal engine judge in: the table of places, the install prefix and the
    // support folder.
    corvand::CleanupContext cleanupContext() const;
    // What builds that context, holding copies of its inputs: building it reads the user's folders, so work that
    // must not wait on a file system builds it on its own thread.
    std::function<corvand::CleanupContext()> cleanupContextSource() const;
    PreviewController& previewController() noexcept { return previewController_; }
    // The full-file-access probe the store was made with.
    const FullDiskAccessCheck& fullDiskAccessCheck() const noexcept { return fullDiskAccessCheck_; }

    // ---- Computed reads
    Workspace workspace() const noexcept { return *selectedWorkspace; }
    bool queueExpanded() const noexcept { return *cleanupReviewPresented; }
    void setQueueExpanded(bool expanded) { cleanupReviewPresented.set(expanded); }
    bool cleanupBusy() const noexcept { return activeCleanup->has_value(); }
    // A staging call or the checks before Move to Trash are still under way (off the window's thread): another staging
    // call waits for them.
    bool checkingItems() const noexcept { return checkingItems_; }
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
    // Lists the volumes again on a worker (a mount may take the file-system limit to answer, which the window's thread
    // never waits for) and publishes the list when it is answered; `then` runs on the window's thread after a listing
    // begun after this call is published (or failed). A request while a listing runs is served by one more listing.
    void refreshVolumes(std::function<void()> then = {});
    // Volume listings published so far, and whether one runs now.
    uint64_t volumeListings() const noexcept { return volumeListings_; }
    bool listingVolumes() const noexcept { return volumesListing_; }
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
    // saved-scan operation runs or a drive is being ejected. endCleanup releases only the token held (any other is
    // ignored) and refreshes the recovery records. When the action wrote a journal (newRunJournal), the refresh files
    // it in the history folder and the token goes only once that is done: a cleanup is over when its journal is where
    // it stays. An action refused before it wrote anything releases its token at once.
    std::optional<std::string> beginCleanup();
    void endCleanup(const std::string& token);
    // The path of a new journal in the support folder ("<prefix><uuid>.json") for the action holding the token.
    std::string newRunJournal(std::string_view prefix);
    // Stages (path, expected bytes) pairs into the queue; every refusal and result is reported in the banner.
    // A path with an entry in `expected` is refused when its fresh stamp differs from that entry.
    // A path with an entry in `groups` carries that group (the copies it was found with) on its queue item.
    void stagePaths(const std::vector<std::pair<std::string, int64_t>>& items, bool review, const std::string& reason,
                    const corvand::StampsByPath& expected = {},
                    const std::unordered_map<std::string, corvand::CopyGroupPtr>& groups = {});
    // Stages the parts of an uninstall. The first `essential` pairs (the program and its launchers) stand or fall
    // together: when one of them is refused, none of the pairs joins the queue and the banner gives `refused`, the
    // refused part's name, " can’t be added. " and why. A later pair that is refused stays where it is while the rest
    // is staged, and the one notice gives `partial`, the names of what stays, " stays where it is." (" stay where
    // they are.") and each reason once. Parts no longer there are dropped as stagePaths drops them.
    void stageWhole(const std::vector<std::pair<std::string, int64_t>>& items, size_t essential, bool review,
                    const std::string& reason, const std::string& refused, const std::string& partial);
    // Stages a scanned node (a folder with the review of its scanned contents, less what was removed since).
    void stage(corvand::FileNode& node, const std::string& reason);
    // Stages every pick as stage does, with one notice for them all: the count added, the count refused and each
    // reason.
    void stagePicks();
    // Stages the largest files below `folder` that pass the current filter (at most 2,000), off the GUI thread first.
    void stageMatching(corvand::FileNode* folder);
    // The files below `node` that pass the current projection, largest first, at most `limit`; `done` runs on the GUI
    // thread (with nothing when the shown scan changed meanwhile).
    void matchingFiles(corvand::FileNode* node, int64_t limit, std::function<void(std::vector<corvand::FileNode*>)> done);
    // Every kept path in cleanup comparison form: each chosen keeper and the keeper each group falls back to.
    corvand::PathSet keptPaths() const;
    // True when `path` is one of `kept` (keptPaths) or a folder above one.
    static bool isKeeperCovered(const std::string& path, const corvand::PathSet& kept);
    // The review sheet's "Move to Trash…": checks the queue again, confirms in an alert, runs the removal.
    void confirmCleanup();
    // Lists the unfinished cleanup journals again. With `announce`, records that were not listed before raise the
    // recovery banner; a run that ends refreshes quietly, because its own outcome line already says what happened.
    // `settled` runs on the window's thread once the folder was tidied and read (or could not be), whether or not a
    // newer refresh replaced this one's list.
    void refreshRecoveryRecords(bool announce = true, std::function<void()> settled = {});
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

    // ---- Signature check (AppStoreGuard.cpp)
    // The standard places of this user: /opt, ~/Applications, the autostart and unit folders and the download folder.
    // The download folder is read from user-dirs.dirs and resolved within the file-system limit, on the lanes of the
    // mounts holding them; one that does not answer is given as named, for the check's worker to pass over.
    std::vector<corvand::GuardLocation> standardGuardLocations() const;
    // Writes the last check's report beside the program's records, on a worker; a failure is said in guardError when
    // `sayFailure`.
    void saveGuardReport(corvand::GuardReport report, bool sayFailure);
    // A report's write is under way (tests).
    bool writingGuardReport() const noexcept { return guardReportsWriting_ > 0; }
    // Why the startup file at `path` may not be stopped or go to the Trash: it is no longer the one found (`expected`)
    // or the safety policy refuses it, or the mount it reaches did not answer (named); nothing when it may. Asked off
    // the window's thread on the lane of that mount, within the file-system limit.
    std::optional<std::string> startupFileRefusal(const std::string& path, const corvand::FileStamp& expected) const;
    // A look at a startup file made on the startup files' lane within the file-system limit; false when it did not
    // answer.
    bool startupFileAnswers(std::function<bool()> look) const { return askOnLane(startupFilesLane_, std::move(look), false); }
    // Runs a check of `locations` off the GUI thread (nothing while one runs); publishes progress, then the report,
    // which is saved as "guard-last-check.json", or the failure in guardError (the previous report stays).
    void startGuardCheck(std::vector<corvand::GuardLocation> locations);
    // Asks for one file or folder and checks it.
    void chooseGuardLocation();
    // Moves a matched file to the Trash through the removal engine with a "trash-" journal, after the user confirms,
    // together with the startup items that launch it (not those of installed packages): the items of all users are
    // quarantined by the helper, the user's own are stopped and go to the Trash first. The journal is written before
    // any of them changes. Holds the action token throughout; every refusal and result ends in a banner.
    void removeThreat(const corvand::GuardMatch& match);
    // ---- Duplicates (AppStoreDuplicates.cpp)
    // Searches the shown scan off the GUI thread; refused silently without a scan, while one runs or while the action
    // token is held. Publishes the groups that still have an extra copy outside the Trash, each keeping the copy kept
    // before when it is still one of its copies, else the suggested keeper; never a copy in the Trash or queued.
    void startDuplicates();
    // "Stop": cancels the running search; nothing it found is published.
    void stopDuplicates();
    // Stages every copy but the keeper of `group` (of every group without one), with the stamps taken by the search;
    // copies already in the Trash are left where they are.
    void stageExtras(const std::optional<corvand::DuplicateGroup>& group);
    // Records the copy to keep; refused with a notice when the path is queued or lies in a queued folder, ignored for
    // a copy in the Trash.
    void setKeeper(const std::string& path, const corvand::DuplicateGroup& group);
    // Takes the copies kept in duplicate groups that are no longer there (removed outside Vellumin) off every list,
    // as after a removal, so no group names a keeper that is gone; says so in a notice. Reads one status per group.
    void forgetVanishedKeepers();
    // The kept path of a group: its `keepers` entry when that names one of its copies outside the Trash, else the
    // suggested keeper.
    std::string keeperPath(const corvand::DuplicateGroup& group) const;
    // The candidate bytes of every group with its keeper (copies in the Trash left out), saturating.
    int64_t duplicateSavings() const noexcept;
    // ---- Similar photos (AppStoreSimilar.cpp)
    // Searches the photo folders of the home folder off the GUI thread (ignored while one runs); publishes progress
    // while the search's control is not cancelled, then the report, stopped or not, and empties the selection. A
    // search that stops telling its life (held by a share that stopped answering), or that was stopped and did not end
    // soon, is ended from here: a stopped report is published, the mount it waits on is named, and its own late
    // report changes nothing.
    void findSimilarPhotos();
    // Selects every photo of `group` but its best one.
    void selectAllButBest(const corvand::SimilarGroup& group);
    // Selects `path` when it is not selected, else deselects it.
    void toggleSimilarPhoto(const std::string& path);
    // Stages the selected photos with the stamps taken when they were analysed; refused with a banner when a group
    // would lose every photo.
    void reviewSimilarPhotos();

    // ---- Banners, dialogs, preview
    void notify(const std::string& text, bool transient);
    // The name of the drive mounted at `mountPoint` as the user knows it, for a banner: the listed volume's, else the
    // mount point's last component ("/" for the root).
    std::string driveName(const std::string& mountPoint) const;
    // Says, in a banner that stays, which of the base-directory variables `variables` the table of places passed
    // over, the folder each named, why, and the default used instead: once per variable while the program runs, where
    // a feature first reads that place (the config and data homes at start, for the settings and the support folder;
    // the cache and state homes at Deep Clean; the data home's Trash at Large Files). Nothing when none was passed
    // over.
    void tellPassedOverPlaces(std::initializer_list<std::string_view> variables);
    // The window dialogs attach to, recognised by identity, and how it is brought back to the user (shown again
    // from the tray or minimised, raised, given the keyboard). The shell registers it once.
    void setMainWindow(QWidget* window, std::function<void()> bringForward = {});
    QWidget* nativeDialogParent() const;
    // Shows the alert as a window-modal sheet and calls `done` with its response; refused (cancel at once, nothing
    // shown) while another dialog is up or when no window can carry it. The store deletes the alert afterwards. An
    // alert that is shown first clears the banner, which is older than the question.
    void presentNativeAlert(QMessageBox* alert, std::function<void(int)> done);
    // Shows the panel on the main window, or on its own without one; `done` gets ok or cancel. A panel given no
    // folder of its own opens in the home folder.
    void presentNativePanel(QFileDialog* panel, std::function<void(int)> done);
    void startInHomeFolder(QFileDialog* panel) const;
    void preview(const std::string& path);

    // The analysis worker: scans, projections and summaries run there one at a time.
    SerialWorker& analysisWorker() noexcept { return *analysisWorker_; }
    // The inventory worker: the application inventory runs there, one at a time.
    SerialWorker& inventoryWorker() noexcept { return *inventoryWorker_; }

private:
    // Where a Move to Trash run is: getting ready (nothing may have moved), past its journal (items may be moving), or
    // ended from the store's side before it moved anything.
    enum class RunPhase { preparing, moving, ended };
    // Ends the run of `generation`, holding `token`, from the store's side when it is still getting ready: the token
    // given back, the drive it waits on named, its items left in the queue.
    void endHeldCleanup(const std::string& token, const std::string& generation, std::atomic<RunPhase>& phase);
    // Ends the search of `generation` from the store's side (see findSimilarPhotos); `site` says where it waits.
    void endHeldSimilarSearch(const std::string& generation, const corvand::ScanControlPtr& control,
                              const std::string& site);

    // How stageWhole stages: the count of essential pairs and the heads of its two notices.
    struct WholeStaging {
        size_t essential = 0;
        std::string refused, partial;
    };
    // One staging call: stagePaths, and with `whole` stageWhole.
    struct StagingRequest {
        std::vector<std::pair<std::string, int64_t>> items;
        bool review = false;
        std::string reason;
        corvand::StampsByPath expected;
        std::unordered_map<std::string, corvand::CopyGroupPtr> groups;
        std::optional<WholeStaging> whole;
        // The items the caller already refused (each as its message alone and its reason shared with others): they
        // join the call's one notice.
        std::vector<std::pair<std::string, std::string>> refusedBefore;
        // Per item, the kept copy it is an extra copy of: an item whose kept copy's drive does not answer is refused,
        // naming the kept copy and its drive.
        std::unordered_map<std::string, std::string> keptCopies;
        // The head of the notice when something was added (by the count added), instead of "… added to Cleanup".
        std::function<std::string(size_t added)> headline;
        // Runs on the window's thread once the queue holds the call's outcome.
        std::function<void()> then;
    };
    // Judges every item of `request` on the threads of their mounts, each item on its own (an item on a mount that
    // does not answer is refused as such, the others are staged), then stages what passed and tells the outcome in
    // one notice. A batch still progressing after the window's wait runs to its end off the window's thread, its
    // progress in the banner; staging and Move to Trash wait for it.
    void stageItems(StagingRequest request);
    // True, with the notice saying why, while a cleanup runs or items are being checked: nothing is staged then.
    bool refusedWhileBusy();
    // The rest of stageItems once its batch is settled: the queue and the one notice.
    void finishStaging(const StagingRequest& request, MountBatch<StagingCheck>& judged,
                       const std::unordered_map<std::string, size_t>& keptAt, bool progressShown);
    // The checks before the confirmation, each on the threads of the items' mounts and bounded by silence; each calls
    // `then` when the cleanup may go on, or tells why not.
    void refreshQueueBeforeCleanup(std::function<void()> then);
    void validateBeforeCleanup(std::function<void()> then);
    // The rest of validateBeforeCleanup once the batch's context is made.
    void validateWithContext(std::shared_ptr<const corvand::CleanupContext> context, std::function<void()> then);
    // The queue made to agree with the items as they are now: gone ones forgotten, changed ones shown again. True when
    // the cleanup may go on; else the user was told why not.
    bool applyFreshPresences(const std::unordered_map<std::string, ItemPresence>& presences,
                             const std::unordered_map<std::string, std::string>& refusals);
    static std::vector<std::string> queuePaths(const std::vector<QueueItem>& items);
    void checkLastCopies(std::function<void()> then);
    // Stages scanned nodes in one call, each folder with the review of its scanned contents, and says in one notice
    // how many were added, how many refused and why.
    void stageNodes(const std::vector<corvand::FileNode*>& nodes, const std::string& reason);
    void installObservers();
    void restorePreferences();
    void savePreference(const char* key, std::optional<PreferenceValue> value) { preferences_->set(std::move(value), key); }
    void onDepthChanged();
    void onSelectionChanged();
    void workspaceChanged();
    void beginScan(const std::string& path, bool relisted = false);
    void startVolumeListing();
    void runScanJob(const std::string& path, corvand::ScanControlPtr control, std::string generation);
    void publishScanResult(corvand::ScanResult result, const std::string& path, const std::string& generation);
    void finishScanJob(const corvand::ScanResult& result, const std::string& generation);
    void cancelProjectionAndSummary();
    // Clears the shown scan and everything that points into it (the filters and the workspace stay).
    void clearShownScan();
    void excludeFromScan(const std::vector<std::string>& removed);
    void remeasure(std::vector<QueueItem> changed);
    void runCleanup(std::string token, corvand::StampsByPath keepers, std::vector<std::vector<std::string>> keepersOf,
                    std::vector<std::vector<corvand::CopyGroupPtr>> copiesOf);
    void publishDuplicates(std::vector<corvand::DuplicateGroup> found);
    void forgetRemovedDuplicates(const corvand::RemovedPaths& removed);
    void forgetRemovedSimilar(const corvand::RemovedPaths& removed);
    void forgetRemovedStartupItems(const corvand::RemovedPaths& removed);
    // The scanned stamps of the keepers of every group that `items` touch; with `keepersOf`, also per item (in the
    // items' order) the keepers of the groups it touches.
    corvand::StampsByPath keeperStampsFor(const std::vector<QueueItem>& items,
                                          std::vector<std::vector<std::string>>* keepersOf = nullptr) const;
    // Per item of `items` (in order): the copy groups the removal engine judges it by at its move, merged
    // (mergeCopyGroups): the groups it remembers from its staging, and the duplicate groups published now that it
    // touches.
    std::vector<std::vector<corvand::CopyGroupPtr>> copyGroupsFor(const std::vector<QueueItem>& items) const;
    // True when `item` was staged as a copy of a duplicate group (its own path is a member of one it carries).
    static bool stagedAsDuplicate(const QueueItem& item);
    // The membership of a similar-photo group as the last search found it, named by its best photo.
    static corvand::CopyGroupPtr similarVersions(const corvand::SimilarGroup& group);
    void finishCleanup(const std::string& token, const corvand::RemovalReport& report);
    void startSnapshotLibrary(const corvand::SnapshotLimits& limits);
    void runPanel(QFileDialog* panel, std::function<void(int)> done);
    // Asks for a file through the file chooser, else the file panel; `chosen` gets its path, or none.
    void chooseFile(const FileRequest& request, std::function<void(std::optional<QString>)> chosen);
    void publishJunk(corvand::JunkReport report, const std::vector<corvand::JunkItem>& systemItems);
    void addSystemJunk(corvand::JunkReport report, corvand::ScanControlPtr control);
    void refreshJunk(std::vector<corvand::JunkItem> items, std::unordered_set<std::string> running,
                     std::function<void()> done);
    void runJunkCleanup(std::string token, std::vector<corvand::JunkItem> selected,
                        std::unordered_set<std::string> running);
    void findDeveloperHits(const std::string& generation);
    void runPrivacyClearing(const std::string& token, std::vector<corvand::PrivacyItem> selected);
    const corvand::ScanAdjustment* adjustmentFor(const corvand::FileNode& node) const;
    void restoreGuardState();
    void forgetGuardMatches(const std::vector<std::string>& paths);
    void confirmThreatRemoval(const std::string& token, const corvand::GuardMatch& match, corvand::RemovalTarget target,
                              std::vector<corvand::StartupItem> launchers);
    void trashThreat(const std::string& token, const corvand::GuardMatch& match, corvand::RemovalTarget target,
                     std::vector<corvand::StartupItem> launchers);
    void installMonitor(Options& options);
    void startMonitor();
    void stopMonitor();
    void monitorCycle(uint64_t task, bool resetBaselines);
    void mountTableChanged();
    void deliver(const std::string& kind, const corvand::SpaceAlert& alert, std::function<void()> accepted);
    SpaceNotifier& spaceNotifier();
    double now() const;
    void waitForQuit(const corvand::InstalledApplication& app, int checksLeft);
    bool applicationRuns(const corvand::InstalledApplication& app);

    std::unique_ptr<AppPreferences> preferences_;
    std::string supportPath_;
    std::unique_ptr<UpdateController> updates_;
    std::string homePath_;
    corvand::PlaceTable places_; // made once at construction; homePath_ is its home
    FullDiskAccessCheck fullDiskAccessCheck_;
    std::chrono::milliseconds settleDelay_;
    std::function<std::vector<VolumeInfo>()> volumeSource_;
    // The mount holding the shown scan's root, measured when the scan ended (mountHolding); scanVolume() prefers it
    // to a listed volume farther from the root.
    std::optional<VolumeInfo> scanHolder_;
    struct ScannedRoot {
        corvand::ScanResult result;
        std::optional<VolumeInfo> holder;
    };
    std::function<void(QMessageBox*, std::function<void(int)>)> alertPresenter_;
    std::shared_ptr<const KitAssets> alertAssets_;
    std::optional<std::string> applicationPath_;
    corvand::JournalWriter removalJournalWriter_;
    bool runWroteJournal_ = false; // the action holding the token made a journal (newRunJournal)
    std::vector<std::string> signatureRoots_;
    MountLanes mountLanes_; // one lane per mount for the calls into the file systems the user's items are on
    // Lanes of the window's reads that may follow a link anywhere: startup files, desktop entries.
    mutable CallLane startupFilesLane_;
    // A staging batch or the checks before Move to Trash are under way: another waits for them.
    bool checkingItems_ = false;
    std::shared_ptr<corvand::SnapshotRepository> snapshotRepository_; // shared with its running job
    std::unique_ptr<SerialWorker> snapshotWorker_; // the library's serial worker: one repository call at a time
    corvand::ScanControlPtr snapshotLoadControl_ = corvand::makeScanControl();
    std::function<void(QFileDialog*, std::function<void(int)>)> panelPresenter_;
    FileChooser fileChooser_;
    void refreshHelperStatus(std::function<void()> then);
    HelperEndpoint helperEndpoint_;
    SnapshotTools snapshotTools_;
    std::function<std::unordered_set<std::string>()> runningApplications_;
    std::shared_ptr<const corvand::ProcessTable> processTable_;
    // The files held open now by this user's processes; read off the GUI thread, once per junk action.
    static corvand::HeldFiles heldFiles(const std::shared_ptr<const corvand::ProcessTable>& table);
    Options::Startup startupOptions_;
    // The reading of every startup place with the names known now, to run off the GUI thread.
    std::function<std::vector<corvand::StartupItem>()> startupScanJob();
    void publishStartupItems(std::vector<corvand::StartupItem> items);
    // Takes the item whose file is `path` out of the list after a removal (renewing the generation either way).
    void dropStartupItem(const std::string& path);
    void startupRemovalEnded(const std::string& token, const corvand::StartupItem& item, bool stopped,
                             const corvand::RemovalReport& report);
    std::optional<std::unordered_set<std::string>> runningCache_;
    std::set<std::string> placesTold_; // the passed-over variables already told (tellPassedOverPlaces)
    bool starting_ = true;             // the constructor runs: its notices are said together
    std::function<std::vector<corvand::PrivacyItem>(const corvand::PlaceTable&, std::vector<std::string>*)>
        privacyScanner_;
    std::unique_ptr<SerialWorker> analysisWorker_;
    std::unique_ptr<SerialWorker> inventoryWorker_;
    QPointer<JobWatch> inventoryWatch_; // the running inventory's, none between inventories
    PreviewController previewController_;
    QPointer<QWidget> mainWindow_;
    QPointer<JobWatch> similarWatch_; // the running search's
    QPointer<JobWatch> cleanupWatch_; // the running Move to Trash run's
    std::string cleanupRunGeneration_ = newUuid(); // a run's answer is taken only while this is its own
    std::function<void()> bringMainWindowForward_;
    QTimer settleTimer_;
    uint64_t projectionTask_ = 0; // 0: none; a new token per project(), cleared by cancellation
    uint64_t summaryTask_ = 0;
    uint64_t nextTask_ = 0;
    std::function<void()> settledProjection_;
    // Keep watch
    std::unique_ptr<SerialWorker> monitorWorker_;
    std::unique_ptr<SerialWorker> spaceWorker_; // Trash measurements
    std::unique_ptr<SerialWorker> volumeWorker_ = std::make_unique<SerialWorker>(); // volume listings
    std::unique_ptr<SerialWorker> guardReportWorker_ = std::make_unique<SerialWorker>(); // the last report's writes
    int guardReportsWriting_ = 0;
    bool volumesListing_ = false;
    bool volumesAgain_ = false;
    uint64_t volumeListings_ = 0;
    std::vector<std::function<void()>> volumeWaiters_; // for a listing not yet begun
    std::shared_ptr<corvand::SystemSampler> sampler_;
    corvand::SystemRoots monitorRoots_;
    bool monitorListsVolumes_ = true; // false: readings carry no volumes, and say nothing of the mounted ones
    uint64_t monitorTask_ = 0; // 0: the loop is idle
    QTimer monitorTimer_;
    std::unique_ptr<QTimer> spaceTimer_;
    std::chrono::milliseconds spaceCheckPeriod_{}, firstSpaceCheck_{};
    std::function<double()> clock_;
    std::optional<std::string> trashPath_;
    std::shared_ptr<SpaceNotifier> notifier_;
    std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> ejector_;
    std::function<void(std::function<void(std::set<std::string>)>)> ejectableDrives_;
    std::chrono::milliseconds ejectLimit_{};
    std::set<std::string> ejectableMounts_;    // UDisks2's last answer
    std::vector<std::string> ejectableAskedFor_; // the volume paths it was asked for
    bool ejectableAsking_ = false;
    void refreshEjectableDrives();
    void makeUDisksEjector();
    std::string mountTablePath_;
    std::string spaceVolume_;
    int mountTableFd_ = -1;
    QSocketNotifier* mountNotifier_ = nullptr;
    bool workspaceObserved_ = false;
    std::string applicationsRoot_;
    std::function<corvand::PackageQueries()> packageQueries_;
    std::chrono::milliseconds quitCheckInterval_{100};

private slots:
    void prepareForSleep(bool sleeping);
};

} // namespace vellumin
