// The store's startup items: loading them, naming their applications, taking one out of startup, and the desktop's
// own startup settings.
//
// Loading reads the user manager's loaded units and every startup place on the thread pool. Only one load runs at a
// time; its result is published only while `startupGeneration` is the one it started with. Every removal and
// quarantine renews the generation when it edits the list, so a load that read the disk before the change never
// brings the item back; such a load is simply started again.
//
// Taking a user's item out of startup writes its "startup-" journal first. Only then, from inside the removal run,
// is a loaded unit stopped and disabled (under its own "action-" journal), and then the file moves to the Trash. A
// journal that cannot be written therefore changes nothing, and when the move fails after the stop the banner says
// the unit was stopped for this session and its file is still there. Items for all users and system services are
// never touched here: the root helper quarantines them. A file that keeps an item off (a mask, an entry turned off) is
// never taken away: without it that item would start again.
//
// The window's thread never calls into a startup file or folder itself: a startup folder or entry may lead onto a
// share that stopped answering. The places are found on the load's own thread, and the check before a stop or a
// removal (the file's stamp and the safety policy's verdict) runs on the lane of the mount the file reaches, within
// the file-system limit; a share that does not answer refuses the action, named.

#include <atomic>
#include <memory>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include "catalog/SystemCatalog.h"
#include "cleanup/CleanupContext.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/RemovedPaths.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/SafetyPolicy.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "startup/ApplicationNames.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/AppStoreHelper.h"
#include "viewmodel/UserUnits.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr const char* kHelperNeeded = "This item is installed for all users. Turn on system cleanup in Settings to "
                                      "remove it, or manage it in Startup Applications.";
constexpr const char* kChangedOrProtected =
    "The startup item changed or is protected. Scan again before removing it.";
constexpr const char* kChangedBeforeStop =
    "The startup item changed before it could be stopped. Scan again before removing it.";
constexpr const char* kStoppedForSession = " It was stopped for this session, and its file is still there.";
constexpr const char* kNothingDone = "It wasn’t attempted.";
constexpr const char* kStoreClosed = "Vellumin closed before the unit could be stopped.";

std::string notRespondingText(const std::string& mountPoint) {
    const std::string name = mountPoint.empty() ? std::string("The drive holding it")
                                                : "“" + std::string(lastPathComponent(mountPoint)) + "”";
    return name + " isn’t responding, so the startup item wasn’t changed. Check the drive or reconnect it, then try "
                  "again.";
}

// Why the file of an item that it keeps off is never taken away.
std::string keepsOffReason(const StartupItem& item) {
    return item.isUnit ? StartupScanner::kMaskKeepsItemOff : StartupScanner::kEntryKeepsItemOff;
}

std::string displayName(const StartupItem& item) { return item.owner.value_or(item.label); }

PrivilegedRequest requestFor(const StartupItem& item) {
    return {item.path, item.stamp.device, item.stamp.inode, item.stamp.size, item.stamp.modified, item.stamp.changed};
}

QMessageBox* quarantineAlert(const StartupItem& item) {
    return confirmationAlert(true, "Quarantine “" + displayName(item) + "”?",
                             item.broken() ? "Its program no longer exists. It’s stopped and moved to quarantine, "
                                             "where you can restore it."
                                           : "It’s stopped and moved to quarantine, so it won’t start again. Features "
                                             "that rely on it may stop working. You can restore it from Startup Items.",
                             QStringLiteral("Quarantine"));
}

// Whether `a` and `b` name one file (followed to what they lead to), or, when either cannot be read, one path.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat x {}, y {};
    if (::stat(a.c_str(), &x) != 0 || ::stat(b.c_str(), &y) != 0) return a == b;
    return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The file the user manager loads the unit `item` from, when that is another file than the item's: asked now. Nothing
// when it is this file or the manager does not say.
std::optional<std::string> loadedElsewhere(const QString& manager, const StartupItem& item) {
    const std::optional<std::string> fragment = userUnitFragment(manager, item.label);
    if (!fragment || sameFile(*fragment, item.path)) return std::nullopt;
    return fragment;
}

// Another file of the unit's name the user manager would load in its place once this one is gone (a copy in another
// config folder, or for all users), nothing when there is none.
std::optional<std::string> nextCopy(const StartupItem& item, const std::optional<std::vector<StartupItem>>& items) {
    if (!item.isUnit || !items) return std::nullopt;
    for (const StartupItem& other : *items)
        if (other.isUnit && other.label == item.label && other.path != item.path && !other.disabled &&
            other.scope != StartupItem::Scope::system)
            return other.path;
    return std::nullopt;
}

QMessageBox* removeAlert(const StartupItem& item, const std::optional<std::string>& next) {
    if (item.runsFrom)
        return confirmationAlert(true, "Remove “" + displayName(item) + "” from startup?",
                                 "systemd runs it from " + *item.runsFrom +
                                     ", not from this file, so it keeps running and still starts at login. This file "
                                     "moves to the Trash; put it back to restore it.",
                                 QStringLiteral("Remove"));
    if (next && !item.broken())
        return confirmationAlert(true, "Remove “" + displayName(item) + "” from startup?",
                                 std::string(item.loaded == true ? "It stops now, but at" : "At") +
                                     " the next login systemd starts it from " + *next +
                                     " instead. This file moves to the Trash; put it back to restore it.",
                                 QStringLiteral("Remove"));
    if (item.broken())
        return confirmationAlert(true, "Remove broken item “" + displayName(item) + "”?",
                                 "Its program no longer exists, so it does nothing but fail at login. The file moves "
                                 "to the Trash.",
                                 QStringLiteral("Remove"));
    return confirmationAlert(true, "Remove “" + displayName(item) + "” from startup?",
                             "It stops now and won’t start at login. Features of " +
                                 item.owner.value_or("its app") +
                                 " that rely on it may stop working. The file moves to the Trash; put it back to "
                                 "restore it.",
                             QStringLiteral("Remove"));
}

} // namespace

// ---- Loading

void AppStore::loadStartupItems() {
    if (*startupBusy) return;
    startupBusy.set(true);
    adoptHelperQuarantines(*this);
    runDetached(
        this, startupScanJob(),
        [this, generation = startupGeneration](Outcome<std::vector<StartupItem>> outcome) {
            startupBusy.set(false);
            if (generation != startupGeneration) {
                loadStartupItems(); // read before a change that came since: read again
                return;
            }
            if (outcome.ok()) publishStartupItems(std::move(*outcome.value));
        });
}

std::function<std::vector<StartupItem>()> AppStore::startupScanJob() {
    // The startup folders are resolved by the job, off the window's thread: one may lead onto a share.
    return [names = knownAppNames(), table = places_, manager = startupOptions_.userManager,
            lists = startupOptions_.packageLists, root = startupOptions_.systemRoot, guard = QPointer(this)] {
        std::vector<std::string> notes;
        const StartupScanner::Places places = StartupScanner::Places::forTable(table);
        std::vector<StartupItem> items = StartupScanner::scan(places, listLoadedUserUnits(manager), names, &notes);
        StartupScanner::markPackaged(items, lists);
        // A unit of one name in two config folders runs from one of them: the user manager says which.
        for (StartupItem& item : items)
            if (item.isUnit && item.scope == StartupItem::Scope::user && item.loaded == true)
                item.runsFrom = loadedElsewhere(manager, item);
        // What the screen offers to quarantine is what the helper's catalogue takes.
        for (StartupItem& item : items)
            item.quarantinable = item.scope != StartupItem::Scope::user &&
                                 SystemCatalog::production().offersQuarantine(item.path, item.regularFile,
                                                                              item.packaged, root);
        // Entries passed over on a mount that does not answer are said where the list is shown.
        std::string passedOver;
        for (const std::string& note : notes) appendSentence(passedOver, note);
        if (!passedOver.empty())
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, passedOver] {
                    if (guard) guard->notify(passedOver, false);
                },
                Qt::QueuedConnection);
        return items;
    };
}

void AppStore::publishStartupItems(std::vector<StartupItem> items) {
    startupGeneration = newUuid();
    startupItems.set(std::move(items));
}

void AppStore::reloadStartupItems() {
    startupGeneration = newUuid(); // a load that runs now may have read before the change: it reads again
    loadStartupItems();
}

void AppStore::forgetRemovedStartupItems(const RemovedPaths& removed) {
    if (!startupItems->has_value()) {
        if (*startupBusy) startupGeneration = newUuid();
        return;
    }
    std::vector<StartupItem> list = **startupItems;
    if (std::erase_if(list, [&](const StartupItem& i) { return removed.covers(i.path); }) > 0)
        publishStartupItems(std::move(list));
    else if (*startupBusy)
        startupGeneration = newUuid();
}

void AppStore::dropStartupItem(const std::string& path) {
    if (!startupItems->has_value()) {
        startupGeneration = newUuid(); // a load in flight read the item: it reads again
        return;
    }
    std::vector<StartupItem> list = **startupItems;
    std::erase_if(list, [&](const StartupItem& i) { return i.path == path; });
    publishStartupItems(std::move(list));
}

std::map<std::string, std::string> AppStore::knownAppNames() {
    const std::vector<std::string> folders =
        startupOptions_.applicationFolders.value_or(ApplicationNames::standardFolders(places_));
    // The inventory names every application it found; running applications, named from their entries, win.
    std::map<std::string, std::string> names;
    if (const auto& apps = *inventory)
        for (const corvand::InstalledApplication& app : apps->apps)
            if (!app.bundleID.empty()) names[app.bundleID] = app.name;
    for (auto& [id, name] : ApplicationNames::forIds(folders, runningApplicationIds())) names[id] = std::move(name);
    return names;
}

// ---- Settings

std::optional<std::vector<std::string>> AppStore::loginItemsSettingsCommand() const {
    if (startupOptions_.settingsCommand) return startupOptions_.settingsCommand();
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    return startupSettingsCommand(desktops ? desktops : "", [](const std::string& program) {
        return !QStandardPaths::findExecutable(QString::fromStdString(program)).isEmpty();
    });
}

void AppStore::openLoginItemsSettings() {
    const auto command = loginItemsSettingsCommand();
    if (!command) return;
    if (startupOptions_.launch) {
        startupOptions_.launch(*command);
        return;
    }
    QStringList arguments;
    for (size_t i = 1; i < command->size(); ++i) arguments << QString::fromStdString((*command)[i]);
    QProcess::startDetached(QString::fromStdString(command->front()), arguments);
}

// ---- Taking an item out of startup

std::optional<std::string> AppStore::startupFileRefusal(const std::string& path, const FileStamp& expected) const {
    // The look and the policy's verdict (which reads the file and the folders beside it) are one call on the lane of
    // the mount the file reaches, within the file-system limit: a dotfiles folder on a share may hold it.
    const auto stands = callOnMount(mountLanes_, path, [path, expected, context = cleanupContext()] {
        const std::optional<FileStamp> now = FileStamp::read(path);
        return now && *now == expected && SafetyPolicy::evaluate(path, RemovalMethod::trash, context).isAllowed();
    });
    if (stands.end == CallEnd::threadRefused) return std::string(corvand_thread_refused_text);
    if (!stands.answered()) return notRespondingText(stands.mountPoint);
    if (!*stands.value) return std::string(kChangedOrProtected);
    return std::nullopt;
}

void AppStore::stopUserStartupItem(const StartupItem& item, const FileStamp& expected,
                                   std::function<void(std::optional<std::string>)> done) {
    if (item.scope != StartupItem::Scope::user) return done(std::string(kChangedOrProtected));
    if (std::optional<std::string> refusal = startupFileRefusal(item.path, expected)) return done(std::move(refusal));
    if (!item.isUnit || item.loaded != true) return done(std::nullopt);
    recordedAction(
        "Stop startup item", item.path,
        [this, item, expected](std::function<void(ActionReport)> finish) {
            const auto again = callOnMount(mountLanes_, item.path, [path = item.path] { return FileStamp::read(path); });
            if (!again.answered())
                return finish({ActionReport::Kind::notStarted, notRespondingText(again.mountPoint)});
            if (!*again.value || !(**again.value == expected))
                return finish({ActionReport::Kind::notStarted, kChangedBeforeStop});
            stopUserUnit(startupOptions_.userManager, item.label, this, [finish](UnitStopResult result) {
                if (!result.error)
                    return finish({ActionReport::Kind::completed, "systemd confirmed stopping the unit"});
                // A refused stop changed nothing; a refusal after an accepted stop leaves the outcome uncertain.
                finish({result.changed ? ActionReport::Kind::failed : ActionReport::Kind::notStarted,
                        "systemd did not confirm stopping the unit (" + *result.error + ")."});
            });
        },
        [done](RecordedOutcome outcome) { done(outcome.ok ? std::nullopt : std::optional(outcome.message)); });
}

void AppStore::removeStartupItem(const StartupItem& item) {
    if (item.keepsItemOff()) {
        notify((item.scope == StartupItem::Scope::user ? "Couldn’t remove " : "Couldn’t quarantine ") + item.label +
                   ": " + keepsOffReason(item),
               false);
        return;
    }
    if (item.scope != StartupItem::Scope::user) {
        if (!helperEnabled()) {
            notify(kHelperNeeded, false);
            return;
        }
        const std::optional<std::string> token = beginCleanup();
        if (!token) return;
        presentNativeAlert(quarantineAlert(item), [this, item, token = *token](int response) {
            if (response != DialogResponse::firstButton) return endCleanup(token);
            const size_t before = quarantinedStartupItems->size();
            quarantineSystemStartupItem(*this, requestFor(item), [this, item, token, before](auto message) {
                // The helper's way back is recorded whenever it moved the file, even when a note follows.
                if (quarantinedStartupItems->size() > before) {
                    dropStartupItem(item.path);
                    notify(displayName(item) + " is quarantined." + (message ? " " + *message : ""), !message);
                } else {
                    notify("Couldn’t quarantine " + item.label + ": " + message.value_or(kNothingDone), false);
                }
                endCleanup(token);
            });
        });
        return;
    }

    const std::optional<std::string> token = beginCleanup();
    if (!token) return;
    presentNativeAlert(removeAlert(item, nextCopy(item, *startupItems)), [this, item, token = *token](int response) {
        if (response != DialogResponse::firstButton) return endCleanup(token);
        if (const std::optional<std::string> refusal = startupFileRefusal(item.path, item.stamp)) {
            notify("Couldn’t remove " + item.label + ": " + *refusal, false);
            return endCleanup(token);
        }
        const RemovalTarget target(item.path, item.stamp, RemovalMethod::trash, "Startup item " + item.label,
                                   item.stamp.size);
        const std::string journal = newRunJournal("startup-");
        const CleanupContext context = cleanupContext();
        auto stopped = std::make_shared<std::atomic<bool>>(false);
        QPointer<AppStore> self(this);
        // Runs on the removal's thread once the journal is saved; the stop itself is made on the GUI thread.
        auto stopFirst = [self, item, stopped, manager = startupOptions_.userManager]() -> std::optional<std::string> {
            if (!item.isUnit || item.loaded != true || item.runsFrom) return std::nullopt;
            // The unit is stopped by name: only when it runs from this very file, as the manager says at this moment.
            if (loadedElsewhere(manager, item)) return std::nullopt;
            std::optional<std::string> message = awaitOn<std::optional<std::string>>(
                self, [self, item](auto reply) { self->stopUserStartupItem(item, item.stamp, reply); },
                std::string(kStoreClosed));
            *stopped = !message;
            return message;
        };
        runDetached(
            this,
            [target, journal, context, stopFirst, write = removalJournalWriter_] {
                RemovalEngine::RunOptions options;
                options.writeJournal = write;
                options.afterJournal = stopFirst;
                try {
                    // Only the file moves. A unit's enablement links stay where they are: the manager passes over
                    // links to a file that is not there, so it no longer starts at login, and putting the file back
                    // from the Trash restores the unit as it was, enabled, as the alert promises.
                    return RemovalEngine::perform({target}, journal, context, *makeScanControl(), options);
                } catch (const std::exception& error) {
                    // The journal could not be written: nothing was stopped or moved.
                    return RemovalReport{{}, std::string(error.what())};
                }
            },
            [this, token, item, stopped](Outcome<RemovalReport> outcome) {
                startupRemovalEnded(token, item, *stopped,
                                    outcome.ok() ? *outcome.value : RemovalReport{{}, std::string(kNothingDone)});
            });
    });
}

void AppStore::startupRemovalEnded(const std::string& token, const StartupItem& item, bool stopped,
                                   const RemovalReport& report) {
    const bool moved = !report.outcomes.empty() && report.outcomes.front().result.succeeded();
    if (moved) {
        forgetRemoved({item.path});
        dropStartupItem(item.path);
    }
    std::optional<std::string> failure = report.interruption;
    if (!failure && !moved) failure = report.outcomes.empty() ? kNothingDone : report.outcomes.front().result.text;
    if (failure)
        notify("Couldn’t remove " + item.label + ": " + *failure + (stopped && !moved ? kStoppedForSession : ""),
               false);
    else if (item.runsFrom)
        notify("This copy of " + item.label + " moved to the Trash. systemd still runs it from " + *item.runsFrom +
                   ".",
               true);
    else
        notify(displayName(item) + " removed from startup.", true);
    endCleanup(token);
}

} // namespace vellumin
