// The store's application actions: the inventory on the inventory worker, the extra application folders, and the
// uninstall of a user-installed application through the cleanup queue.
//
// A result or progress text belongs to the scan whose control it captured and is dropped once that control is
// cancelled. Uninstalling stages paths only: the program and its launchers all or none, and each support file the
// rules allow; the user confirms in the review. A running application is never sent a signal (that could lose its
// unsaved work): the user is asked to quit it, and /proc is read again every quitCheckInterval, at most 100 times,
// until it has ended.
//
// The inventory's thread may end up waiting in a file system that stopped answering despite every bounded look (a
// call nothing bounds): a JobWatch ends such a job from the store's side, and the next inventory runs on a new worker,
// never behind the thread left waiting.

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <dirent.h>
#include <unistd.h>

#include "BuildInfo.h"
#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/Text.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/GuiHop.h"
#include "junk/RunningApplications.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr int kQuitChecks = 100;

const char* kQueueNotEmpty = "Review or clear the existing cleanup queue before uninstalling an application.";
const char* kCannotUninstall = "This app cannot be uninstalled from here.";
const char* kStillRunning = "The app is still running. Finish saving or quit it normally, then try again.";
const char* kIncomplete = "Application inventory has incomplete coverage. Possible leftovers are hidden. ";

// The mounts that do not answer now, by name ("“nas”, “usb”"): each mount that may stop answering is looked at within
// the limit (a look that goes silent marks it so). For a worker: it may wait the limit for each.
std::string silentMountNames() {
    std::string names;
    const MountMap map = MountMap::current();
    for (const MountInfo& mount : map.table().mounts()) {
        if (MountTable::answersAlways(mount.fileSystem)) continue;
        const auto listed = map.within(mount, [point = mount.mountPoint] {
            if (DIR* folder = ::opendir(point.c_str())) {
                (void)::readdir(folder);
                ::closedir(folder);
            }
            return true;
        });
        if (!listed) names += std::string(names.empty() ? "" : ", ") + "“" + MountMap::nameOf(mount) + "”";
    }
    return names;
}

// The notice of an inventory ended from the store's side, naming the mounts found silent (`names`) when any were.
std::string inventoryHeldText(const std::string& names, bool earlier) {
    std::string text = names.empty()
                           ? "A drive or share the application scan was reading isn’t responding, so the scan stopped."
                           : names + " isn’t responding, so the application scan stopped.";
    text += earlier ? " The earlier results are still shown." : " Check the drive or reconnect it, then try again.";
    return text;
}

std::string resolvedPath(const std::string& path) {
    char buffer[PATH_MAX];
    if (::realpath(path.c_str(), buffer)) return buffer;
    return normalizedPath(path);
}

std::vector<std::string> searchPath() {
    std::vector<std::string> folders;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!rest.empty()) {
        const size_t colon = rest.find(':');
        folders.emplace_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return folders;
}

} // namespace

void AppStore::loadApps() {
    appControl->cancel();
    appControl = makeScanControl();
    appBusy.set(true);
    const ScanControlPtr control = appControl;
    if (inventoryWatch_) inventoryWatch_->deleteLater();
    inventoryWatch_ = watchJob(
        control,
        [this, control] {
            if (control != appControl) return;
            // Its thread is left where it waits: the result it may still bring is dropped (its control is cancelled),
            // and the worker it holds is let go of, so the next inventory does not queue behind it.
            control->cancel();
            appControl = makeScanControl();
            inventoryWorker_ = std::make_unique<SerialWorker>();
            appBusy.set(false);
            appProgress.set("");
            runDetached(this, silentMountNames, [this, earlier = inventory->has_value()](Outcome<std::string> names) {
                notify(inventoryHeldText(names.ok() ? *names.value : std::string(), earlier), false);
            });
        },
        false); // on the inventory's own worker, let go of above
    QPointer<JobWatch> watch = inventoryWatch_;
    AppScanPlaces places =
        ApplicationScanner::standardPlaces(applicationsRoot_, places_, *extraAppRoots, searchPath());
    places.own.add(supportPath_);
    auto progress = std::make_shared<Coalescer<std::string>>(this, [this, control](std::string text) {
        if (!control->cancelled()) appProgress.set(std::move(text));
    });
    std::function<PackageQueries()> queries = packageQueries_;
    const std::string root = applicationsRoot_;
    QPointer<AppStore> guard(this);
    inventoryWorker().submit([guard, control, progress, places, queries, root, watch] {
        const PackageQueries packages = queries ? queries() : PackageQueries::forRoot(root);
        auto result = std::make_shared<AppInventory>(ApplicationScanner::scan(
            *control, [progress](const std::string& text) { progress->post(text); }, places, packages));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, control, result, watch] {
                if (watch) watch->finish();
                if (!guard || control->cancelled()) return;
                AppStore& store = *guard;
                const bool partial = result->partial;
                std::string details;
                for (size_t i = 0; i < result->issues.size() && i < 2; ++i)
                    details += (i ? " " : "") + result->issues[i];
                store.inventory.set(std::move(*result));
                store.appBusy.set(false);
                if (partial) store.notify(kIncomplete + details, false);
            },
            Qt::QueuedConnection);
    });
}

void AppStore::cancelApplicationScan() {
    appControl->cancel();
    if (inventoryWatch_) inventoryWatch_->finish();
    appBusy.set(false);
    appProgress.set("");
    notify(inventory->has_value() ? "Application scan canceled. The earlier results are still shown."
                                  : "Application scan canceled.",
           true);
}

void AppStore::addApplicationFolder() {
    auto* panel = new QFileDialog(nativeDialogParent());
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Add Folder"));
    panel->setWindowTitle(QStringLiteral("Include another folder when finding applications and their support files."));
    runPanel(panel, [this, panel](int response) {
        if (response != DialogResponse::ok) return; // a refused panel is already gone
        const QStringList chosen = panel->selectedFiles();
        if (chosen.isEmpty()) return;
        // Resolved on a worker within the file-system limit: the folder may be on a drive that stopped answering.
        const auto resolved = callWithinLimit([chosen = chosen.front().toStdString()] { return resolvedPath(chosen); });
        if (!resolved.answered()) {
            notify(resolved.end == CallEnd::threadRefused
                       ? std::string(corvand_thread_refused_text)
                       : "The drive holding this folder isn\u2019t responding, so it wasn\u2019t added. Check the drive "
                         "or reconnect it, then try again.",
                   false);
            return;
        }
        const std::string path = *resolved.value;
        std::vector<std::string> roots = *extraAppRoots;
        if (std::find(roots.begin(), roots.end(), path) == roots.end()) roots.push_back(path);
        extraAppRoots.set(roots);
        savePreference(PreferenceKey::extraAppRoots, roots);
        loadApps();
    });
}

void AppStore::removeApplicationFolder(const std::string& path) {
    std::vector<std::string> roots = *extraAppRoots;
    roots.erase(std::remove(roots.begin(), roots.end(), path), roots.end());
    extraAppRoots.set(roots);
    savePreference(PreferenceKey::extraAppRoots, roots);
    loadApps();
}

bool AppStore::isOwnApplication(const InstalledApplication& app) const {
    const std::string id = asciiLowered(app.bundleID);
    if (id == asciiLowered(build::kBundleIdentifier) || id == "vellumin") return true;
    // What this program is made of: its executable, its entry in the install prefix, and the AppImage it runs from.
    std::vector<std::string> own{QCoreApplication::applicationFilePath().toStdString()};
    if (applicationPath_) own.push_back(*applicationPath_ + "/share/applications/vellumin.desktop");
    if (const char* image = std::getenv("APPIMAGE"); image && *image) own.push_back(image);
    std::vector<std::string> paths = app.installPaths;
    paths.push_back(app.path);
    // Resolving follows each path into whatever drive it reaches: on that mount's lane, within the limit, so a share
    // that stopped answering holds only the applications with a path on it.
    const auto resolve = [this](const std::string& path) -> std::optional<std::string> {
        auto asked = callOnMount(mountLanes_, path, [path] { return resolvedPath(path); });
        if (!asked.answered()) return std::nullopt;
        return std::move(*asked.value);
    };
    std::vector<std::string> mine;
    for (const std::string& piece : own) mine.push_back(resolve(piece).value_or(normalizedPath(piece)));
    for (const std::string& path : paths) {
        const std::optional<std::string> resolved = resolve(path);
        if (!resolved) return true;
        for (const std::string& piece : mine)
            if (coversPath(*resolved, piece)) return true; // the path is, or holds, a piece of this program
    }
    return false;
}

bool AppStore::applicationRuns(const InstalledApplication& app) {
    const std::unordered_set<std::string> running = runningApplicationIds();
    for (const std::string& id : {app.bundleID, app.executable})
        if (!id.empty() && running.count(asciiLowered(id))) return true;
    return false;
}

void AppStore::stageApp(const InstalledApplication& app) {
    if (cleanupBusy() || !queue->empty()) {
        notify(kQueueNotEmpty, false);
        return;
    }
    if (app.system || isOwnApplication(app) || app.installPaths.empty()) {
        notify(kCannotUninstall, false);
        return;
    }
    if (applicationRuns(app)) {
        QMessageBox* alert = confirmationAlert(
            false, "Quit " + app.name + " before uninstalling?",
            "Quit it yourself, so it can ask you to save changes. Nothing is removed until it quits and you confirm "
            "the cleanup plan.",
            QStringLiteral("Continue When It Quits"));
        QPointer<AppStore> guard(this);
        presentNativeAlert(alert, [guard, app](int response) {
            if (!guard || response != DialogResponse::firstButton) return;
            guard->waitForQuit(app, kQuitChecks);
        });
        return;
    }
    const bool complete = !inventory->has_value() || !(*inventory)->partial;
    // Package managers never install into the home folder, so a plan stays inside it.
    auto inHome = [this](const std::string& path) {
        return path.size() > homePath_.size() + 1 && coversPath(homePath_, normalizedPath(path));
    };
    // Each path once, with its own size: a launcher's size is not its program's.
    std::vector<std::pair<std::string, int64_t>> plan;
    auto add = [&plan](const std::string& path, int64_t bytes) {
        for (const auto& [planned, size] : plan)
            if (planned == path) return;
        plan.emplace_back(path, bytes);
    };
    const bool sized = app.installBytes.size() == app.installPaths.size();
    for (size_t i = 0; i < app.installPaths.size(); ++i)
        if (inHome(app.installPaths[i])) add(app.installPaths[i], sized ? app.installBytes[i] : i == 0 ? app.bytes : 0);
    if (plan.empty()) {
        notify(kCannotUninstall, false);
        return;
    }
    const size_t program = plan.size();
    if (complete)
        for (const SupportItem& item : app.support)
            if (item.measured && item.confidence == kExactIdentifier && inHome(item.path)) add(item.path, item.bytes);
    // The program and its launchers stand or fall together: one of them refused (a keeper of duplicates, a file the
    // rules protect) refuses the uninstall, since staging the rest would remove a launcher without its program. A
    // support file or folder refused (a browser's profile, say) stays where it is, and the rest is staged, the notice
    // naming what stays and why.
    stageWhole(plan, program, true, "Uninstall " + app.name, app.name + " was not staged for uninstalling. ",
               app.name + " is staged for uninstalling; ");
}

void AppStore::waitForQuit(const InstalledApplication& app, int checksLeft) {
    if (!applicationRuns(app)) {
        stageApp(app);
        return;
    }
    if (checksLeft <= 0) {
        notify(kStillRunning, false);
        return;
    }
    QPointer<AppStore> guard(this);
    QTimer::singleShot(quitCheckInterval_, this, [guard, app, checksLeft] {
        if (guard) guard->waitForQuit(app, checksLeft - 1);
    });
}

} // namespace vellumin
