// Scanning from the store: accepting a root, parking it while full file access is missing, running the scan on the
// analysis worker with coalesced progress, publishing the result, and throwing a scan away again.

#include <memory>
#include <system_error>

#include <QFileDialog>
#include <QUrl>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/ScanLocation.h"
#include "common/StorageError.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/GuiHop.h"
#include "filewalk/readdir.h"
#include "filewalk/thread.h"
#include "kit/TextHelpers.h"
#include "scan/MountTable.h"
#include "scan/Scanner.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/ChosenPath.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr const char* kStoppedBanner = "Scan stopped. Results are partial.";
// Stopped before the worker reached the job: there is no partial result to speak of.
constexpr const char* kStoppedBeforeStartBanner = "Scan stopped before it started.";
constexpr const char* kLimitBanner = "This folder holds more items than Vellumin can map at once on this computer. "
                                     "Results are partial; scan a smaller folder for complete totals.";
constexpr const char* kOutOfMemoryBanner = "This computer ran out of memory for the scan, so Vellumin stopped it. "
                                           "Results are partial; close other apps or scan a smaller folder for "
                                           "complete totals.";
// A scan that ran out of memory after its walk, while its tree was being finished, has nothing to show.
constexpr const char* kOutOfMemoryFailure = "This computer ran out of memory for the scan, so nothing of it could be "
                                            "kept. Close other apps or scan a smaller folder.";
// The same under the process's own address-space limit: other apps are not what took the room.
constexpr const char* kMemoryLimitBanner = "The memory limit set for Vellumin (ulimit -v) left the scan too little "
                                           "room, so Vellumin stopped it. Results are partial; start Vellumin with a "
                                           "higher limit or none, or scan a smaller folder, for complete totals.";
constexpr const char* kMemoryLimitFailure = "The memory limit set for Vellumin (ulimit -v) left the scan too little "
                                            "room, so nothing of it could be kept. Start Vellumin with a higher limit "
                                            "or none, or scan a smaller folder.";

std::string progressText(const ScanProgress& p) {
    return formatInteger(p.files) + " files · " + formatBytes(p.bytes) + "\n" + visibleText(p.path);
}

bool liesOn(const std::string& path, const std::string& volume) {
    return path == volume || volume == "/" || (path.size() > volume.size() && path.starts_with(volume) &&
                                               path[volume.size()] == '/');
}

// The name a refusal gives the place of `path` that did not answer: the listed volume mounted where the path lies,
// else the last component of that mount point (a network share is never listed), else, on the root's own file
// system, the folder's name. Reads only the kernel's mount table.
std::string silentPlaceName(const std::string& path, const std::vector<VolumeInfo>& volumes) {
    std::string mountPoint = "/";
    const MountTable table = MountTable::read();
    for (const MountInfo& mount : table.mounts())
        if (liesOn(path, mount.mountPoint) && mount.mountPoint.size() > mountPoint.size()) mountPoint = mount.mountPoint;
    for (const VolumeInfo& v : volumes)
        if (v.path == mountPoint) return v.name;
    return std::string(lastPathComponent(mountPoint == "/" ? path : mountPoint));
}

std::string notRespondingText(const std::string& name) {
    return "“" + name + "” isn’t responding, so it can’t be scanned. Check the drive or reconnect it, then try again.";
}

// The refusal of a root whose file system did not answer a bounded call (or no thread could start to ask it). The
// place named is the mount the call reached (`mountPoint`, a share a link in the home leads to), else the one
// holding the path as spelt.
std::string silentRootText(const std::string& path, CallEnd end, const std::vector<VolumeInfo>& volumes,
                           const std::string& mountPoint = {}) {
    if (end == CallEnd::threadRefused) return corvand_thread_refused_text;
    return notRespondingText(silentPlaceName(mountPoint.empty() ? normalizedPath(path) : mountPoint, volumes));
}

// The scanner's own refusal of a root that is missing or not a folder (a link to one is not), asked before anything
// shown is cleared, so a scan that cannot start leaves the current results in place. The root is asked within the
// file-system limit: one that does not answer is refused as not responding, whatever its file system, since a scan
// of it would hold the one scan worker, and every later scan behind it, for ever. Nothing when the root is a folder;
// the program's own text when no thread could start to ask.
std::optional<std::string> rootRefusal(const std::string& path, const std::vector<VolumeInfo>& volumes,
                                       const MountLanes& lanes) {
    std::string root;
    try {
        root = ScanLocation::validateFolder(path);
    } catch (const StorageError& e) {
        return e.message();
    }
    // A folder is also opened and its first entries read, as the scan starts: a file system may describe its root
    // from what the kernel keeps and stop answering only when asked for the contents.
    const auto isFolder = callOnMount(lanes, root, [root] {
        corvand_entry entry{};
        if (corvand_describe(AT_FDCWD, root.c_str(), &entry) != 0 || !S_ISDIR(entry.mode)) return false;
        if (DIR* folder = ::opendir(root.c_str())) {
            ::readdir(folder);
            ::closedir(folder);
        }
        return true;
    });
    if (!isFolder.answered()) return silentRootText(root, isFolder.end, volumes, isFolder.mountPoint);
    if (*isFolder.value) return std::nullopt;
    return Scanner::kCannotOpenPrefix + root;
}

// The volume of `volumes` that holds `path` (the longest mount point it lies on) when that volume did not answer,
// else nothing. Only a mount that did not answer counts: one left unmeasured for want of a thread may be scanned.
std::optional<VolumeInfo> deadVolumeHolding(const std::string& path, const std::vector<VolumeInfo>& volumes) {
    const VolumeInfo* holder = nullptr;
    for (const VolumeInfo& v : volumes)
        if (liesOn(path, v.path) && (!holder || v.path.size() > holder->path.size())) holder = &v;
    if (!holder || holder->available || holder->note != kNotAnswering) return std::nullopt;
    return *holder;
}

} // namespace

void AppStore::scanRoot(const std::string& chosen) {
    try {
        ScanLocation::validateFolder(chosen);
    } catch (const StorageError& e) {
        notify(e.message(), false);
        return;
    }
    // A root the user names (chosen, typed, in a scan link, a recent one) is resolved once here, itself included when
    // it is a link to a folder, since the scan and everything opened from its tree never follow a link below it. The
    // resolving walks the whole path, so it runs within the file-system limit: below a mount that does not answer it
    // would never return.
    // On the mount's lane: a try again while an earlier one is still in the kernel is refused at once, so refused
    // tries never pile up threads there.
    const auto resolved = callOnMount(mountLanes_, chosen, [chosen] { return resolvedRoot(chosen); });
    if (!resolved.answered()) {
        notify(silentRootText(chosen, resolved.end, *volumes, resolved.mountPoint), false);
        return;
    }
    const std::string path = *resolved.value;
    fullDiskAccess.set(fullDiskAccessCheck_());
    if (*fullDiskAccess != FullDiskAccessStatus::available) {
        pendingScan.set(PendingScan{newUuid(), path});
        return;
    }
    pendingScan.set(std::nullopt);
    beginScan(path);
}

void AppStore::openExternal(const std::string& urlText) {
    std::string folder;
    try {
        folder = ScanLocation::external(urlText);
    } catch (const StorageError& e) {
        notify(e.message(), false);
        return;
    }
    scanRoot(folder);
}

void AppStore::resumePendingScanWithCurrentAccess() {
    if (!*pendingScan) return;
    const std::string path = (*pendingScan)->path;
    pendingScan.set(std::nullopt);
    beginScan(path);
}

void AppStore::cancelProjectionAndSummary() {
    settleTimer_.stop();
    settledProjection_ = nullptr;
    projectionTask_ = 0;
    summaryTask_ = 0;
    projectionControl->cancel();
    summaryControl->cancel();
}

void AppStore::clearShownScan() {
    cancelProjectionAndSummary();
    // The old tree stays alive until every pointer into it has been cleared.
    const FileTreePtr keepAlive = *scan ? (*scan)->tree : nullptr;
    scanHolder_.reset();
    scan.set(std::nullopt);
    developerHits.set({});
    focus.set(nullptr);
    selection.set(nullptr);
    projection.set(nullptr);
    projecting.set(false);
    scanExcluded.set({});
    scanAdjustments.clear();
    duplicateSearched.set(false);
    duplicateGroups.set({});
    duplicateStopped.set(false);
    keepers.set({});
}

void AppStore::beginScan(const std::string& path, bool relisted) {
    if (cleanupBusy()) {
        notify("Finish the current cleanup before starting a scan.", false);
        return;
    }
    // A root on a mount that did not answer would hold the one scan worker, and every later scan behind it. The list
    // is read again first, on its worker: the mount may answer now.
    if (!relisted && deadVolumeHolding(normalizedPath(path), *volumes)) {
        refreshVolumes([this, path] { beginScan(path, true); });
        return;
    }
    if (const auto dead = deadVolumeHolding(normalizedPath(path), *volumes)) {
        notify(notRespondingText(dead->name), false);
        return;
    }
    if (const auto refusal = rootRefusal(path, *volumes, mountLanes_)) {
        notify(*refusal, false);
        return;
    }
    showIntroduction.set(false);
    scanTargetPath = normalizedPath(path);
    scanControl->cancel();
    duplicateControl->cancel();
    duplicateBusy.set(false);
    scanControl = makeScanControl();
    scanGeneration = newUuid();
    scanning.set(true);
    preparingCleanup.set(false);
    banner.set(std::nullopt);
    scanProgress.set("Preparing " + visibleText(lastPathComponent(normalizedPath(path))) + "…");
    search.set("");
    category.set(std::nullopt);
    modifiedFilter.set(ModifiedFilter::any);
    clearShownScan();

    if (workspace() != Workspace::duplicates && workspace() != Workspace::clean) navigate(Workspace::explore);
    runScanJob(path, scanControl, scanGeneration);
}

void AppStore::runScanJob(const std::string& path, ScanControlPtr control, std::string generation) {
    auto progress = std::make_shared<Coalescer<ScanProgress>>(this, [this, generation](ScanProgress p) {
        if (generation == scanGeneration) scanProgress.set(progressText(p));
    });
    runOn(
        *analysisWorker_, this,
        [path, control, progress] {
            if (control->cancelled()) throw Cancelled();
            ScannedRoot scanned{Scanner::scan(path, *control, true, 3, Scanner::defaultNodeLimit(),
                                              [progress](const ScanProgress& p) { progress->post(p); }),
                                std::nullopt};
            // The mount that holds the root, with its own figures: a share is not among the listed volumes.
            scanned.holder = mountHolding(scanned.result.root ? scanned.result.root->path() : path);
            return scanned;
        },
        [this, path, generation](Outcome<ScannedRoot> outcome) {
            if (generation != scanGeneration) return; // a newer scan or a discard took over
            if (!outcome.ok()) {
                scanning.set(false);
                preparingCleanup.set(false);
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const Cancelled&) {
                    notify(kStoppedBeforeStartBanner, false);
                } catch (const StorageError& e) {
                    notify(e.message(), false);
                } catch (const std::bad_alloc&) {
                    notify(scanOutOfMemoryText(false, Scanner::addressSpaceLimited()), false);
                } catch (const ThreadRefused& e) {
                    notify(e.what(), false);
                } catch (const std::system_error& e) {
                    // A thread or a mapping that could not be had: memory ran out, whatever the call named it.
                    const bool noRoom = e.code() == std::errc::resource_unavailable_try_again ||
                                        e.code() == std::errc::not_enough_memory;
                    notify(noRoom ? scanOutOfMemoryText(false, Scanner::addressSpaceLimited()) : e.what(), false);
                } catch (const std::exception& e) {
                    notify(e.what(), false);
                }
                return;
            }
            scanHolder_ = std::move(outcome.value->holder);
            publishScanResult(std::move(outcome.value->result), path, generation);
        });
}

void AppStore::publishScanResult(ScanResult result, const std::string& path, const std::string& generation) {
    duplicateGroups.set({}); // they point into the tree being replaced
    duplicateStopped.set(false);
    scan.set(std::move(result));
    focus.set((*scan)->root);
    selection.set(nullptr);
    duplicateSearched.set(false);
    keepers.set({});
    scanning.set(false);
    preparingCleanup.set(true);
    refreshVolumes();

    std::vector<std::string> list = *recents;
    std::erase(list, path);
    list.insert(list.begin(), path);
    if (list.size() > 6) list.resize(6);
    recents.set(list);
    savePreference(PreferenceKey::recents, list);
    project(false);

    // The developer clean-up candidates of the new tree; the job ends when they are published.
    findDeveloperHits(generation);
}

std::string scanOutOfMemoryText(bool partial, bool addressSpaceLimited) {
    if (addressSpaceLimited) return partial ? kMemoryLimitBanner : kMemoryLimitFailure;
    return partial ? kOutOfMemoryBanner : kOutOfMemoryFailure;
}

std::optional<std::string> scanFinishedBanner(const ScanResult& result) {
    return scanFinishedBanner(result, Scanner::addressSpaceLimited());
}

std::optional<std::string> scanFinishedBanner(const ScanResult& result, bool addressSpaceLimited) {
    if (result.cancelled) return kStoppedBanner;
    if (auto it = result.warningCounts.find(kWarningOutOfMemory); it != result.warningCounts.end() && it->second > 0)
        return scanOutOfMemoryText(true, addressSpaceLimited);
    if (auto it = result.warningCounts.find(kWarningScanLimit); it != result.warningCounts.end() && it->second > 0)
        return kLimitBanner;
    if (const int64_t count = result.warningCount(); count > 0)
        return "Scan complete with " + std::to_string(count) +
               (count == 1 ? " access or volume warning." : " access or volume warnings.");
    return std::nullopt;
}

void AppStore::finishScanJob(const ScanResult& result, const std::string& generation) {
    if (generation != scanGeneration) return;
    preparingCleanup.set(false);
    if (auto banner = scanFinishedBanner(result)) notify(*banner, false);
}

void AppStore::discardScan() {
    scanControl->cancel();
    duplicateControl->cancel();
    scanGeneration = newUuid();
    clearShownScan();
    scanning.set(false);
    preparingCleanup.set(false);
    duplicateBusy.set(false);
    scanTargetPath.reset();
}

void AppStore::volumeChanged(const std::optional<std::string>& unmountedVolume) {
    refreshVolumes(); // a mount as well as an unmount changes the list
    if (!unmountedVolume) return;
    if (*pendingScan && liesOn((*pendingScan)->path, *unmountedVolume)) pendingScan.set(std::nullopt);
    if (scanTargetPath && liesOn(*scanTargetPath, *unmountedVolume)) {
        discardScan();
        notify("The scanned volume was disconnected. Reconnect it and scan again; cleanup targets must be reviewed "
               "again.",
               false);
    }
}

void AppStore::refreshVolumes(std::function<void()> then) {
    if (then) volumeWaiters_.push_back(std::move(then));
    if (volumesListing_) {
        volumesAgain_ = true;
        return;
    }
    startVolumeListing();
}

void AppStore::startVolumeListing() {
    volumesListing_ = true;
    volumesAgain_ = false;
    std::vector<std::function<void()>> waiters = std::move(volumeWaiters_);
    volumeWaiters_.clear();
    runOn(*volumeWorker_, this, [source = volumeSource_] { return source(); },
          [this, waiters = std::move(waiters)](Outcome<std::vector<VolumeInfo>> listed) {
              volumesListing_ = false;
              ++volumeListings_;
              if (listed.ok()) {
                  volumes.set(std::move(*listed.value));
                  // A volume left unmeasured because no thread could start says so once; the next listing measures
                  // it again.
                  const bool refused = std::any_of(volumes->begin(), volumes->end(), [](const VolumeInfo& v) {
                      return v.note == corvand_thread_refused_text;
                  });
                  if (refused && *banner != std::optional<std::string>(corvand_thread_refused_text))
                      notify(corvand_thread_refused_text, false);
              } else {
                  notify(errorText(listed.error), false);
              }
              for (const auto& waiter : waiters) waiter();
              if (volumesAgain_ || !volumeWaiters_.empty()) startVolumeListing();
          });
}

std::optional<VolumeInfo> AppStore::startupVolume() const { return startupVolumeOf(*volumes); }

std::optional<VolumeInfo> AppStore::scanVolume() const {
    if (!*scan) return std::nullopt;
    std::optional<VolumeInfo> listed = volumeHolding((*scan)->root->path(), *volumes);
    // A listed volume keeps its fresh figures; a mount nearer the root than any listed one (a share) is the holder.
    if (scanHolder_ && (!listed || scanHolder_->path.size() > listed->path.size())) return scanHolder_;
    return listed;
}

void AppStore::permissionSettings() {
    // There is no settings page for a sandbox's file access: say how to give it, in Flatseal or in a terminal.
    notify("Open Flatseal, choose " + permissionAppName() + " and turn on All system files, or run “" +
               sandboxAccessCommand() + "” in a terminal. Then reopen " + permissionAppName() + ".",
           false);
}

void AppStore::chooseFolder() {
    auto* panel = new QFileDialog(nullptr, "Choose a folder or volume to analyse");
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly, true);
    panel->setLabelText(QFileDialog::Accept, "Analyse");
    runPanel(panel, [this, panel](int response) {
        if (response != DialogResponse::ok) return;
        // The folder's own bytes: a name that is not UTF-8 must reach the scan as it is on disk.
        const QList<QUrl> chosen = panel->selectedUrls();
        if (chosen.size() != 1) return;
        const std::string path = localPathBytes(chosen.front());
        if (path.empty()) return;
        // Finding the spelling on disk reads the folders along the path, within the file-system limit.
        const auto spelled = callOnMount(mountLanes_, path, [path] { return onDiskSpelling(path); });
        if (!spelled.answered()) {
            notify(silentRootText(path, spelled.end, *volumes, spelled.mountPoint), false);
            return;
        }
        scanRoot(*spelled.value);
    });
}

void AppStore::scanDeveloperFiles() {
    navigate(Workspace::clean);
    cleanupMode.set(CleanupMode::developer);
    scanRoot(homePath_);
}

} // namespace vellumin
