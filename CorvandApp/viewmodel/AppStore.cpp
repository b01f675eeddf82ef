// Construction, start-up restoration, observers, navigation, banners and the derived figures of the store.

#include "viewmodel/AppStore.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <unistd.h>

#include <QCoreApplication>
#include <QThreadPool>

#include "BuildInfo.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "common/StorageSum.h"
#include "common/UserDirs.h"
#include "kit/TextHelpers.h"
#include "preferences/AppRuntime.h"
#include "preferences/DefaultsDomain.h"
#include "records/DurableRecord.h"
#include "cleanup/JournalFolder.h"

namespace vellumin {

using namespace corvand;

std::string newUuid() { return newUuidString(); }

const char* const kSettingsNotSavedNotice =
    "Your settings could not be saved. Changes last only until Vellumin quits; check that your settings folder can "
    "be written to.";

AppStore::AppStore(QObject* parent) : AppStore(Options{}, parent) {}

AppStore::AppStore(Options options, QObject* parent)
    : StoreAnnouncer(parent), analysisWorker_(std::make_unique<SerialWorker>()),
      inventoryWorker_(std::make_unique<SerialWorker>()) {
    const AppRuntime::Environment env = AppRuntime::current();
    // Every place is taken from the environment once, here, and resolved: a linked home, data or config folder names
    // the real one, as every scan reports it, and every no-follow open below it works.
    places_ = options.places ? std::move(*options.places)
                             : corvand::PlaceTable::forHome(options.homePath.empty() ? env.home : options.homePath,
                                                            env.variable, options.startup.systemRoot);
    homePath_ = places_.home;
    supportPath_ = options.supportPath ? *options.supportPath : AppRuntime::supportPath(env, places_);
    makePrivateFolders(supportPath_); // "Show in Files" reveals it, and records go there; a failure shows later
    preferences_ = options.preferences ? std::move(options.preferences) : AppRuntime::makePreferences(env, places_);
    // A write the program did not finish (it was killed) leaves its temporary file beside the settings or a record;
    // each is removed here, by its exact name pattern only.
    preferences_->defaults().removeLeftoverTemporaryFiles();
    for (const std::string& folder : {supportPath_, childPath(supportPath_, corvand::kCleanupHistoryFolder)})
        corvand::removeLeftoverReplacements(folder, corvand::DurableRecord::kTemporaryPrefix);
    // A setting that could not be written holds only until the program quits: the user is told, not just the log.
    preferences_->writeFailed = [this](std::string_view) {
        QMetaObject::invokeMethod(this, [this] { notify(kSettingsNotSavedNotice, false); });
    };
    UpdateController::Environment updateEnvironment =
        options.updates ? std::move(*options.updates) : UpdateController::forThisBuild(AppRuntime::preview(env));
    // "Check automatically" is the user's choice: kept with the other settings and given back at every start.
    updateEnvironment.automaticChecks = preferences_->boolean(PreferenceKey::automaticUpdateChecks).value_or(false);
    updateEnvironment.rememberAutomaticChecks = [this](bool on) {
        savePreference(PreferenceKey::automaticUpdateChecks, on);
    };
    updates_ = std::make_unique<UpdateController>(std::move(updateEnvironment));
    fullDiskAccessCheck_ = options.fullDiskAccessCheck ? std::move(options.fullDiskAccessCheck)
                                                       : FullDiskAccessCheck([] { return probeFullDiskAccess(); });
    settleDelay_ = options.settleDelay;
    volumeSource_ = options.volumeSource ? std::move(options.volumeSource)
                                         : std::function<std::vector<VolumeInfo>()>(listVolumes);
    alertPresenter_ = std::move(options.alertPresenter);
    alertAssets_ = std::move(options.alertAssets);
    removalJournalWriter_ = std::move(options.removalJournalWriter);
    signatureRoots_ = options.signatureRoots ? std::move(*options.signatureRoots) : [] {
        auto roots = corvand::SignatureSource::standardRoots();
        roots.push_back(normalizedPath(
            (QCoreApplication::applicationDirPath() + "/../share/vellumin/signatures").toStdString()));
        return roots;
    }();
    panelPresenter_ = std::move(options.panelPresenter);
    fileChooser_ = std::move(options.fileChooser);
    helperEndpoint_ = options.helperEndpoint.value_or(HelperEndpoint{});
    snapshotTools_ = options.snapshotTools.value_or(SnapshotTools{});
    runningApplications_ = std::move(options.runningApplications);
    processTable_ = std::move(options.processTable);
    privacyScanner_ = options.privacyScanner
                          ? std::move(options.privacyScanner)
                          : [](const corvand::PlaceTable& places, std::vector<std::string>* notes) {
                                return corvand::PrivacyScanner::scan(places, notes);
                            };
    applicationsRoot_ = options.applicationsRoot;
    packageQueries_ = std::move(options.packageQueries);
    quitCheckInterval_ = options.quitCheckInterval;
    startupOptions_ = std::move(options.startup);
    applicationPath_ = options.applicationPath
                           ? options.applicationPath
                           : std::optional<std::string>(normalizedPath(
                                 (QCoreApplication::applicationDirPath() + "/..").toStdString()));

    settleTimer_.setSingleShot(true);
    connect(&settleTimer_, &QTimer::timeout, this, [this] {
        if (auto run = std::move(settledProjection_)) run();
    });

    installMonitor(options);
    installObservers();
    preferences_->loading = true;
    restorePreferences();
    preferences_->loading = false;
    // The volumes are listed on a worker and shown when they answer: a mount that stopped answering costs the listing
    // its limit, never the window's thread.
    refreshVolumes();
    if (preferences_->futureSchema())
        banner.set(std::string("Settings from a newer Vellumin version were preserved. This version uses defaults."));
    const bool keptSomeSettings = preferences_->defaults().keptValuesOfDamagedFile();
    if (const auto kept = preferences_->defaults().takeKeptAside(); !kept.empty()) {
        const std::string said = keptSomeSettings
                                     ? "Vellumin\u2019s settings file was damaged. The settings that could be read were "
                                       "kept; the others are back to their defaults."
                                     : "Vellumin\u2019s settings couldn\u2019t be read, so it started with its defaults.";
        notify(said + " The damaged file was kept as " + abbreviatedPath(kept.front(), homePath_) + ".", false);
    }
    // A settings file that cannot be written the one safe way (a link leading nowhere, to another user's file …) is
    // never replaced: the user is told now, before any change would be written.
    if (const auto refusal = preferences_->defaults().writeRefusal())
        notify(*refusal + " Vellumin leaves it as it is, so changes to settings last only until Vellumin quits.",
               false);
    if (!options.startNotice.empty()) notify(options.startNotice, false);
    // The settings and the support folder are read from the config and data homes from the start.
    tellPassedOverPlaces({"XDG_CONFIG_HOME", "XDG_DATA_HOME"});
    starting_ = false;
    refreshRecoveryRecords();
    restoreGuardState();
    startSnapshotLibrary(options.snapshotLimits);
    // The helper's registration as systemd reports it; no compatibility check until the first refresh.
    readHelperStatus(helperEndpoint_, this, [this, generation = helperCheckGeneration](HelperStatus status) {
        if (helperCheckGeneration == generation) helperStatus.set(status);
    });
}

std::optional<std::vector<corvand::UserDir>> AppStore::namedUserDirs() const {
    // Charged to the mount the file reaches: linked onto a share, a read that does not answer holds that share's lane,
    // never the config home's.
    const std::string file = corvand::userDirsFile(places_.configHome);
    auto read = callOnMount(mountLanes_, file, [file, home = places_.home] {
        return corvand::readUserDirsFile(file, home);
    });
    if (!read.answered()) return std::nullopt;
    return std::move(*read.value);
}

corvand::CleanupContext AppStore::cleanupContext() const {
    // When user-dirs.dirs does not answer, the user folders the table found at start (through the map of mounts) stand
    // in: they hold every folder that file named then, and the account folders besides.
    const auto dirs = namedUserDirs();
    if (!dirs) return corvand::CleanupContext::forPlaces(places_, applicationPath_, supportPath_, places_.userFolders);
    std::vector<std::string> folders;
    for (const corvand::UserDir& dir : *dirs) folders.push_back(dir.path);
    return corvand::CleanupContext::forPlaces(places_, applicationPath_, supportPath_, std::move(folders));
}

std::function<corvand::CleanupContext()> AppStore::cleanupContextSource() const {
    return [places = places_, application = applicationPath_, support = supportPath_] {
        return corvand::CleanupContext::forPlaces(places, application, support);
    };
}

QPointer<JobWatch> AppStore::watchJob(ScanControlPtr control, std::function<void()> ended, bool onSharedPool) {
    return QPointer<JobWatch>(new JobWatch(this, std::move(control), [ended = std::move(ended), onSharedPool] {
        if (onSharedPool) QThreadPool::globalInstance()->releaseThread();
        ended();
    }));
}

void AppStore::jobAnswered(QPointer<JobWatch>& watch) {
    if (!watch) return;
    watch->finish();
    watch->deleteLater();
    watch.clear();
}

std::string AppStore::endedJobText(std::string_view job) {
    std::string names;
    for (const std::string& point : corvand::MountMap::silentMountPoints()) {
        if (!names.empty()) names += ", ";
        names += "\u201c" + std::string(lastPathComponent(point)) + "\u201d";
    }
    if (names.empty())
        return std::string(job) + " was stopped: a drive it reads isn\u2019t responding. Check your drives and network "
                                  "shares, then try again.";
    return std::string(job) + " was stopped: " + names + " isn\u2019t responding. Check the drive or reconnect it, then "
                              "try again.";
}

void AppStore::stopAllWork() {
    for (const ScanControlPtr& control : {scanControl, projectionControl, summaryControl, duplicateControl,
                                          similarControl, guardControl, largeControl, junkControl, appControl,
                                          snapshotLoadControl_})
        control->cancel();
    settleTimer_.stop();
    monitorTimer_.stop();
}

AppStore::~AppStore() {
    // Running work is asked to stop; the workers let go of their threads without waiting for them (a job may be in a
    // file system that never answers) and results addressed to this store are dropped.
    stopAllWork();
    snapshotWorker_.reset();
    analysisWorker_.reset();
    inventoryWorker_.reset();
    monitorWorker_.reset();
    spaceWorker_.reset();
    volumeWorker_.reset();
    guardReportWorker_.reset();
    if (mountTableFd_ >= 0) ::close(mountTableFd_);
}

void AppStore::installObservers() {
    selectedWorkspace.observe([this] { workspaceChanged(); });
    mode.observe([this] { savePreference(PreferenceKey::view, std::string(title(*mode))); });
    onDisk.observe([this] {
        savePreference(PreferenceKey::allocated, *onDisk);
        project(false);
    });
    labels.observe([this] { savePreference(PreferenceKey::labels, *labels); });
    depth.observe([this] { onDepthChanged(); });
    scanSidebar.observe([this] { savePreference(PreferenceKey::scanSidebar, *scanSidebar); });
    inspector.observe([this] { savePreference(PreferenceKey::inspectorVisible, *inspector); });
    showMenuBar.observe([this] { savePreference(PreferenceKey::showMenuBar, *showMenuBar); });
    spaceAlerts.observe([this] { savePreference(PreferenceKey::spaceAlerts, *spaceAlerts); });
    search.observe([this] { project(true); });
    category.observe([this] { project(false); });
    modifiedFilter.observe([this] { project(false); });
    focus.observe([this] { summarize(); });
    projection.observe([this] { summarize(); });
    selection.observe([this] { onSelectionChanged(); });
}

void AppStore::restorePreferences() {
    const AppPreferences& p = *preferences_;
    if (auto view = p.text(PreferenceKey::view)) {
        if (auto m = chartModeFromTitle(*view); m && isOffered(*m)) mode.set(*m);
    }
    onDisk.set(p.boolean(PreferenceKey::allocated).value_or(true));
    labels.set(p.boolean(PreferenceKey::labels).value_or(true));
    depth.set(p.number(PreferenceKey::depth).value_or(7.0));
    scanSidebar.set(p.boolean(PreferenceKey::scanSidebar).value_or(true));
    inspector.set(p.boolean(PreferenceKey::inspectorVisible).value_or(true));
    showMenuBar.set(p.boolean(PreferenceKey::showMenuBar).value_or(true));
    recents.set(p.paths(PreferenceKey::recents).value_or(std::vector<std::string>{}));
    extraAppRoots.set(p.paths(PreferenceKey::extraAppRoots).value_or(std::vector<std::string>{}));
    quarantinedStartupItems.set(p.paths(PreferenceKey::quarantinedStartupItems).value_or(std::vector<std::string>{}));
    spaceAlerts.set(p.boolean(PreferenceKey::spaceAlerts).value_or(false));
    lastCleanup.set(p.date(PreferenceKey::lastSuccessfulCleanup));
    const auto completed = p.boolean(PreferenceKey::completedIntroduction);
    showIntroduction.set(completed != true && recents->empty());
}

void AppStore::onDepthChanged() {
    const double value = *depth;
    const double target = std::isfinite(value) ? std::clamp(std::round(value), 1.0, 10.0) : 7.0;
    if (!(target == value)) {
        depth.set(target); // runs this observer again, which saves the target
        return;
    }
    savePreference(PreferenceKey::depth, target);
}

void AppStore::workspaceChanged() {
    // Loading the Applications, Startup Items and Privacy screens' data, and the live monitor's demand, come with
    // those features; every switch still passes through here so they can hook in at one place.
    updateMonitorDemand();
    if (workspace() == Workspace::privacy) loadPrivacyItems();
    if (workspace() == Workspace::applications && !inventory->has_value() && !*appBusy) loadApps();
    if (workspace() == Workspace::startup && !startupItems->has_value()) loadStartupItems();
}

bool AppStore::navigate(Workspace target) {
    selectedWorkspace.set(target);
    return true;
}

// "XDG_CACHE_HOME is set to /home/ann, which is your home folder, so Vellumin ignores it and uses the default
// folder, ~/.cache."; where the default is no fit to clean either, that nothing is cleaned there.
static std::string passedOverText(const corvand::PlaceTable::PassedOver& passed, const std::string& home) {
    const std::string fallback = abbreviatedPath(passed.used, home);
    if (passed.value.empty())
        return "The default folder of " + passed.variable + ", " + fallback + ", " + passed.defaultReason +
               ", so Vellumin cleans nothing there.";
    if (!passed.defaultReason.empty())
        return passed.variable + " is set to " + passed.value + ", which " + passed.reason +
               ", and the default folder, " + fallback + ", " + passed.defaultReason +
               ", so Vellumin cleans nothing in either.";
    return passed.variable + " is set to " + passed.value + ", which " + passed.reason +
           ", so Vellumin ignores it and uses the default folder, " + fallback + ".";
}

void AppStore::tellPassedOverPlaces(std::initializer_list<std::string_view> variables) {
    std::string text;
    for (const auto& passed : places_.passedOver) {
        if (std::find(variables.begin(), variables.end(), passed.variable) == variables.end() ||
            !placesTold_.insert(passed.variable).second)
            continue;
        appendSentence(text, passedOverText(passed, homePath_));
    }
    if (!text.empty()) notify(text, false);
}

void AppStore::notify(const std::string& text, bool transient) {
    // What start-up has to say is said together: a later notice there does not hide an earlier one.
    const std::string said = starting_ && *banner && !*bannerTransient && !transient ? **banner + " " + text : text;
    bannerTransient.set(transient);
    bannerID.set(newUuid());
    banner.set(said);
}

// ---- Derived figures

bool AppStore::filtering() const noexcept {
    return !search->empty() || category->has_value() || *modifiedFilter != ModifiedFilter::any;
}

std::string AppStore::filterTitle() const {
    std::vector<std::string> parts;
    if (*category) parts.emplace_back(label(**category));
    if (*modifiedFilter != ModifiedFilter::any) parts.emplace_back(label(*modifiedFilter));
    if (!search->empty()) parts.push_back("\u201C" + *search + "\u201D");
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    return out;
}

const ScanAdjustment* AppStore::adjustmentFor(const FileNode& node) const {
    if (scanAdjustments.empty()) return nullptr;
    const auto it = scanAdjustments.find(node.path());
    return it == scanAdjustments.end() ? nullptr : &it->second;
}

int64_t AppStore::fullBytes(const FileNode& node, bool onDiskBytes) const noexcept {
    return adjustedBytes(node, onDiskBytes, adjustmentFor(node));
}

AdjustedCounts AppStore::fullCounts(const FileNode& node) const noexcept {
    return adjustedCounts(node, adjustmentFor(node));
}

int64_t AppStore::size(const FileNode& node) const noexcept {
    if (*projection) return (*projection)->size(&node);
    return fullBytes(node, *onDisk);
}

int64_t AppStore::currentSize() const noexcept {
    if (!*focus) return 0;
    if (*projection) return (*projection)->size(*focus);
    if (filtering()) return 0;
    return fullBytes(**focus, *onDisk);
}

std::vector<FileNode*> AppStore::remainingChildren(const FileNode& node) const {
    const auto kids = node.children();
    if (scanExcluded->empty()) return {kids.begin(), kids.end()};
    std::vector<FileNode*> out;
    for (FileNode* child : kids)
        if (!scanExcluded->contains(child->path())) out.push_back(child);
    return out;
}

int64_t AppStore::queueBytes() const noexcept {
    int64_t total = 0;
    bool saturated = false;
    for (const auto& item : *queue) {
        if (saturated) break;
        try {
            total = checkedStorageSum(total, item.bytes);
        } catch (const StorageError&) {
            total = std::numeric_limits<int64_t>::max();
            saturated = true;
        }
    }
    return total;
}

std::string AppStore::permissionAppName() const { return build::kDisplayName; }

} // namespace vellumin
