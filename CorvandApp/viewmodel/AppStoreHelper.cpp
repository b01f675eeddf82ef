// The store's side of the root helper: its registration with systemd, the compatibility check that decides whether
// it may be used, and the texts Settings shows for both.
//
// The status comes from systemd's unit-file state and is read asynchronously, so a refresh first renews the check
// generation (dropping any check still running) and applies the status when it arrives. Registration changes run
// under the action token and end with a notice chosen by the status read afterwards; registration errors themselves
// are not shown (a password prompt the user dismissed reads the same as any other failure: still not registered).

#include "viewmodel/AppStoreHelper.h"

#include <algorithm>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

#include "cleanup/JournalFolder.h"
#include "common/Format.h"
#include "concurrency/GuiHop.h"
#include "helperclient/HelperSnapshotList.h"
#include "helperclient/LocalSnapshotNames.h"
#include "junk/JunkScanner.h"
#include "snapshots/LocalSnapshots.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

constexpr const char* kRegisteredSentence =
    "Registered. Compatibility is checked before every action. Supports system caches, old logs, system services and "
    "local snapshots.";
constexpr const char* kCheckingSentence = "Registered. Checking the helper’s compatibility…";
constexpr const char* kOffSentence =
    "Optional system cleanup is off. Ordinary scanning and cleanup do not need this helper.";
constexpr const char* kConsentTitle = "Allow Vellumin to clean system files?";
constexpr const char* kConsentText =
    "Vellumin turns on a small helper that can remove system-wide caches and old system logs, quarantine system "
    "services, and delete local snapshots. It asks for an administrator password before every change, and it stops "
    "when idle.\n\nThe system will ask for an administrator password to turn it on.";
constexpr const char* kRegisteredNotice = "System cleanup is registered. Checking helper compatibility…";
constexpr const char* kNotInstalledNotice =
    "The system helper couldn’t be installed. Make sure Vellumin’s system helper is installed with the application "
    "and try again.";
constexpr const char* kRemovedNotice = "System cleanup is off. The helper was removed.";
constexpr const char* kNotRemovedNotice = "The system helper could not be removed: ";

// An alert whose first button proceeds and whose "Cancel" answers Escape.
QMessageBox* confirmationAlert(QMessageBox::Icon icon, const std::string& title, const char* text,
                               const char* proceed) {
    auto* alert = new QMessageBox(icon, QStringLiteral("Vellumin"), QString::fromStdString(title));
    alert->setTextFormat(Qt::PlainText);
    alert->setInformativeText(QString::fromUtf8(text));
    QPushButton* first = addAlertButton(alert, QString::fromUtf8(proceed), QMessageBox::AcceptRole);
    alert->setDefaultButton(first);
    alert->setEscapeButton(addAlertButton(alert, QStringLiteral("Cancel"), QMessageBox::RejectRole));
    return alert;
}

} // namespace

bool AppStore::helperEnabled() const noexcept {
    return *helperStatus == HelperStatus::enabled && !helperConnectionIssue->has_value();
}

std::string AppStore::helperStatusDescription() const {
    if (*helperStatus != HelperStatus::enabled)
        return kOffSentence;
    if (*helperConnectionIssue)
        return **helperConnectionIssue;
    return *helperChecking ? kCheckingSentence : kRegisteredSentence;
}

void AppStore::refreshHelperStatus() {
    refreshHelperStatus({});
}

void AppStore::refreshHelperStatus(std::function<void()> then) {
    const std::string generation = newUuid();
    helperCheckGeneration = generation;
    helperConnectionIssue.set(std::nullopt);
    helperChecking.set(false);
    readHelperStatus(helperEndpoint_, this, [this, generation, then = std::move(then)](HelperStatus status) {
        // A later refresh owns the state now; the caller still gets its turn.
        if (helperCheckGeneration == generation) {
            helperStatus.set(status);
            if (status == HelperStatus::enabled)
                checkHelperCompatibility();
        }
        if (then)
            then();
    });
}

void AppStore::checkHelperCompatibility() {
    if (*helperStatus != HelperStatus::enabled)
        return;
    const std::string generation = newUuid();
    helperCheckGeneration = generation;
    helperChecking.set(true);
    // The client's own version probe is the check; the second Version answer is not needed beyond arriving in time.
    callHelper(helperEndpoint_, helperProbeTimeout, {QStringLiteral("Version"), {}}, this,
               [this, generation](HelperAnswer answer) {
                   if (helperCheckGeneration != generation || *helperStatus != HelperStatus::enabled)
                       return;
                   helperChecking.set(false);
                   helperConnectionIssue.set(answer.ok ? std::nullopt : std::optional<std::string>(answer.error));
               });
}

void AppStore::enableHelper() {
    const std::optional<std::string> token = beginCleanup();
    if (!token)
        return;
    QMessageBox* consent = confirmationAlert(QMessageBox::Information, kConsentTitle, kConsentText, "Continue");
    presentNativeAlert(consent, [this, token = *token](int response) {
        if (response != DialogResponse::firstButton)
            return endCleanup(token);
        registerHelper(helperEndpoint_, this, [this, token](std::optional<std::string>) {
            refreshHelperStatus([this, token] {
                if (*helperStatus == HelperStatus::enabled)
                    notify(kRegisteredNotice, true);
                else
                    notify(kNotInstalledNotice, false);
                endCleanup(token);
            });
        });
    });
}

void AppStore::disableHelper() {
    const std::optional<std::string> token = beginCleanup();
    if (!token)
        return;
    unregisterHelper(helperEndpoint_, this, [this, token = *token](std::optional<std::string> error) {
        if (error) {
            notify(kNotRemovedNotice + *error, false);
        } else {
            refreshHelperStatus();
            notify(kRemovedNotice, true);
        }
        endCleanup(token);
    });
}

// ---- System actions through the helper (declared in AppStoreHelper.h)
//
// Each sends one request through the helper client (helperOperationTimeout: polkit's prompt, the helper's work and a
// margin), believes only an answer that names what was asked, and records every change in a journal before it can
// happen: a "system-" journal for junk removal (one item at a time, on a pool thread, each request hopping to the GUI
// thread to be sent), an "action-" journal for the rest.

namespace {

constexpr const char* kSystemItemsMissing = "System items were not included: ";
constexpr const char* kUnreadableReply = "The system helper’s answer could not be read.";
constexpr const char* kSystemScanStopped =
    "The system helper stopped its scan at its time limit. System items are partial.";
constexpr const char* kSystemRecordNotSaved = "System cleanup did not start because its record could not be saved.";
constexpr const char* kStartupItemChanged = "The startup item changed after the scan. Scan again before removing it.";
constexpr const char* kNoQuarantineResult = "No matching quarantine result was received.";
constexpr const char* kSnapshotUnavailable = "The snapshot helper is unavailable or the snapshot date is invalid.";
constexpr const char* kSnapshotUnconfirmed = "No matching successful snapshot deletion was confirmed.";
// A restore puts the file, its enabled state and systemd's view of it back, but starts nothing: the service runs again
// when whatever started it before (the system's start, a socket, a timer) next does.
constexpr const char* kRestoredNotice =
    "Restored as it was before. It isn’t running now and starts again when the system next starts it.";
// The helper's detail of a restore that put everything back; anything else says what it could not put back.
constexpr const char* kRestoredDetail = "Restored";
constexpr const char* kNotRestoredNotice = "Couldn’t restore it: ";
constexpr const char* kSnapshotText =
    "The system keeps these on your computer as restore points. Your backups on other disks aren’t affected. The "
    "system deletes local snapshots by itself by its cleanup rules, so do this only if an app can’t find enough free "
    "space.";
// polkit may remember an earlier authentication of the helper; without it, pkexec asks every time.
constexpr const char* kHelperPasswordText = "\n\nThe system may ask for an administrator password.";
constexpr const char* kOwnPasswordText = "\n\nThe system will ask for an administrator password.";
constexpr const char* kNoSuchSnapshot = "There is no local snapshot of this date.";
constexpr const char* kSnapshotKind = "Delete local snapshot";

std::string snapshotCount(int64_t count) {
    return corvand::formatInteger(count) + " local snapshot" + (count == 1 ? "" : "s");
}

QMessageBox* snapshotAlert(size_t count, bool helper) {
    const std::string text = std::string(kSnapshotText) + (helper ? kHelperPasswordText : kOwnPasswordText);
    return confirmationAlert(QMessageBox::Warning, "Delete " + snapshotCount(int64_t(count)) + "?", text.c_str(),
                             "Delete Snapshots");
}

// Free space of the volume mounted at "/", read afresh on the volume worker and given to `then` on the window's
// thread; 0 when there is none.
void rootFreeSpace(AppStore& store, std::function<void(int64_t)> then) {
    QPointer<AppStore> self(&store);
    store.refreshVolumes([self, then = std::move(then)] {
        if (!self) return;
        const std::optional<VolumeInfo> root = self->startupVolume();
        then(root ? root->physicalFree : 0);
    });
}

// One snapshot deletion run: the names, how far it got, and what it measured.
struct SnapshotRun {
    std::vector<std::string> names;
    std::string token;
    int64_t before = 0;
    int64_t confirmed = 0;
    std::optional<std::string> error;
    std::function<void(std::vector<std::string>)> relisted;
    std::function<std::vector<std::string>()> list;
    SnapshotTools tools;
};

// The administrator's batch: the resolved names, the journalled actions waiting for the one pkexec run, and how each
// name's recorded action ended (one slot per name that got as far as its journal).
struct AdministratorBatch {
    SnapshotBatch batch;
    std::vector<std::function<void(AppStore::ActionReport)>> waiting;
    std::vector<std::optional<AppStore::RecordedOutcome>> ends;
    bool sent = false;
};

std::string lastComponent(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

double stampSeconds(const struct timespec& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1'000'000'000.0;
}

using ActionReport = AppStore::ActionReport;
using RecordedOutcome = AppStore::RecordedOutcome;

void saveQuarantined(AppStore& store, std::vector<std::string> list) {
    store.preferences().set(list, PreferenceKey::quarantinedStartupItems);
    store.quarantinedStartupItems.set(std::move(list));
}

} // namespace

namespace {

void finishSnapshotRun(AppStore& store, std::shared_ptr<SnapshotRun> run) {
    QPointer<AppStore> self(&store);
    auto relisted = [self, run](std::vector<std::string> names) {
        if (!self)
            return;
        self->localSnapshots.set(names);
        if (run->relisted)
            run->relisted(std::move(names));
        rootFreeSpace(*self, [self, run](int64_t after) {
            std::string line = "Confirmed deletion of " + snapshotCount(run->confirmed) + ".";
            if (run->before < after)
                line += " Free space grew by " + corvand::formatBytes(after - run->before) + " meanwhile.";
            if (run->error)
                line += " " + *run->error;
            self->notify(line, !run->error);
            self->endCleanup(run->token);
        });
    };
    if (!run->list)
        return listLocalSnapshots(store, std::move(relisted));
    QThreadPool::globalInstance()->start([run, relisted] {
        std::vector<std::string> names = run->list();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [relisted, names = std::move(names)]() mutable { relisted(std::move(names)); },
            Qt::QueuedConnection);
    });
}

void deleteNextSnapshot(AppStore& store, std::shared_ptr<SnapshotRun> run, size_t index) {
    if (index == run->names.size() || run->error)
        return finishSnapshotRun(store, run);
    const std::string name = run->names[index];
    store.recordedAction(
        kSnapshotKind, name,
        [&store, name](std::function<void(ActionReport)> finish) {
            deleteSnapshotWithHelper(store, name, [name, finish](std::optional<std::string> error) {
                if (!error)
                    return finish({ActionReport::Kind::completed, "Deletion command confirmed for " + name});
                // Refused before anything was sent: nothing changed.
                finish({*error == kSnapshotUnavailable ? ActionReport::Kind::notStarted : ActionReport::Kind::failed,
                        *error});
            });
        },
        [&store, run, index](RecordedOutcome outcome) {
            if (outcome.ok)
                ++run->confirmed;
            else
                run->error = outcome.message;
            deleteNextSnapshot(store, run, index + 1);
        });
}

// Counts the confirmed deletions of the administrator's batch; the first name, in order, that did not end well gives
// the run's error, and a name left unresolved is the failure after the batch.
void settleAdministratorBatch(AppStore& store, std::shared_ptr<SnapshotRun> run,
                              std::shared_ptr<AdministratorBatch> admin) {
    for (const std::optional<RecordedOutcome>& end : admin->ends) {
        if (end && end->ok)
            ++run->confirmed;
        else if (!run->error)
            run->error = end ? end->message : std::string(kSnapshotUnconfirmed);
    }
    if (!run->error && admin->batch.unresolved)
        run->error = kNoSuchSnapshot;
    finishSnapshotRun(store, run);
}

// Runs the one pkexec command for the names whose actions wait, then ends each action with its name's outcome.
void sendAdministratorBatch(AppStore& store, std::shared_ptr<SnapshotRun> run,
                            std::shared_ptr<AdministratorBatch> admin) {
    if (admin->sent)
        return;
    admin->sent = true;
    SnapshotBatch batch = admin->batch;
    batch.names.resize(admin->waiting.size());
    batch.numbers.resize(admin->waiting.size());
    if (batch.names.empty())
        return settleAdministratorBatch(store, run, admin);
    runDetached(
        &store, [batch, tools = run->tools] { return deleteSnapshotBatch(batch, tools); },
        [&store, run, admin, names = batch.names](Outcome<std::vector<SnapshotDeletion>> outcome) {
            for (size_t i = 0; i < names.size(); ++i) {
                const SnapshotDeletion end =
                    outcome.ok() && i < outcome.value->size()
                        ? (*outcome.value)[i]
                        : SnapshotDeletion{SnapshotDeletion::Kind::uncertain, kSnapshotUnconfirmed};
                switch (end.kind) {
                case SnapshotDeletion::Kind::confirmed:
                    admin->waiting[i]({ActionReport::Kind::completed, "Deletion command confirmed for " + names[i]});
                    break;
                case SnapshotDeletion::Kind::notStarted:
                    admin->waiting[i]({ActionReport::Kind::notStarted, end.text});
                    break;
                case SnapshotDeletion::Kind::uncertain:
                    admin->waiting[i]({ActionReport::Kind::failed, end.text});
                    break;
                }
            }
            admin->waiting.clear(); // each action holds its outcome callback, which holds the batch
            settleAdministratorBatch(store, run, admin);
        });
}

// Writes the journal of the batch's name `index` and keeps its action waiting, then the next one's; after the last,
// or when a journal cannot be written (that name and the ones after it are then not attempted), the batch is sent.
void journalAdministratorBatch(AppStore& store, std::shared_ptr<SnapshotRun> run,
                               std::shared_ptr<AdministratorBatch> admin, size_t index) {
    if (index == admin->batch.names.size())
        return sendAdministratorBatch(store, run, admin);
    admin->ends.emplace_back();
    store.recordedAction(
        kSnapshotKind, admin->batch.names[index],
        [&store, run, admin, index](std::function<void(ActionReport)> finish) {
            admin->waiting.push_back(std::move(finish));
            journalAdministratorBatch(store, run, admin, index + 1);
        },
        [&store, run, admin, index](RecordedOutcome outcome) {
            admin->ends[index] = std::move(outcome);
            if (admin->waiting.size() <= index) // its journal failed: nothing of it runs
                sendAdministratorBatch(store, run, admin);
        });
}

// Without the helper: resolve the names from snapper's listing (as the user, off the GUI thread), then journal and
// delete them as one batch.
void deleteSnapshotsAsAdministrator(AppStore& store, std::shared_ptr<SnapshotRun> run) {
    runDetached(
        &store,
        [names = run->names, tools = run->tools] {
            return snapshotBatch(names, snapperListing(tools.snapper).value_or(std::string()));
        },
        [&store, run](Outcome<SnapshotBatch> planned) {
            auto admin = std::make_shared<AdministratorBatch>();
            admin->batch = planned.ok() ? std::move(*planned.value) : SnapshotBatch{{}, {}, run->names.front()};
            journalAdministratorBatch(store, run, admin, 0);
        });
}

} // namespace

void deleteLocalSnapshots(AppStore& store, std::vector<std::string> names,
                          std::function<void(std::vector<std::string>)> relisted,
                          std::function<std::vector<std::string>()> list) {
    if (names.empty() ||
        !std::all_of(names.begin(), names.end(), [](const std::string& n) { return corvand::isSnapshotName(n); }))
        return;
    const std::optional<std::string> token = store.beginCleanup();
    if (!token)
        return;
    auto run = std::make_shared<SnapshotRun>(SnapshotRun{std::move(names), *token, 0, 0, std::nullopt,
                                                         std::move(relisted), std::move(list), store.snapshotTools()});
    store.presentNativeAlert(snapshotAlert(run->names.size(), store.helperEnabled()), [&store, run](int response) {
        if (response != DialogResponse::firstButton)
            return store.endCleanup(run->token);
        rootFreeSpace(store, [&store, run](int64_t before) {
            run->before = before;
            // Every snapshot of this run takes the road chosen now, whatever happens to the helper meanwhile.
            if (store.helperEnabled())
                deleteNextSnapshot(store, run, 0);
            else
                deleteSnapshotsAsAdministrator(store, run);
        });
    });
}

bool sameStartupFile(const corvand::PrivilegedRequest& request) {
    struct stat now {};
    if (!request.size || !request.modified || !request.changed)
        return false;
    if (lstat(request.path.c_str(), &now) != 0 || !S_ISREG(now.st_mode))
        return false;
    return static_cast<uint64_t>(now.st_dev) == request.device && static_cast<uint64_t>(now.st_ino) == request.inode &&
           static_cast<int64_t>(now.st_size) == *request.size && stampSeconds(now.st_mtim) == *request.modified &&
           stampSeconds(now.st_ctim) == *request.changed;
}

SystemJunkRemoval systemJunkRemoval(const corvand::SystemCleanupReport& report) {
    SystemJunkRemoval removal;
    if (report.interruption)
        removal.failures.push_back(*report.interruption);
    for (const corvand::PrivilegedResult& result : report.results) {
        if (result.status == corvand::PrivilegedResult::Status::removed) {
            removal.cleaned.push_back(result.path);
            if (__builtin_add_overflow(removal.freed, std::max<int64_t>(result.bytes, 0), &removal.freed))
                removal.freed = std::numeric_limits<int64_t>::max();
        } else {
            removal.failures.push_back(lastComponent(result.path) + ": " + result.detail);
        }
    }
    return removal;
}

std::vector<corvand::JunkItem> systemJunkItems(const std::vector<corvand::SystemItem>& items) {
    std::vector<corvand::JunkItem> junk;
    for (const corvand::SystemItem& item : items) {
        const std::string id(corvand::rawValue(item.category));
        const corvand::JunkCategory* row = corvand::JunkScanner::category(id);
        if (!row)
            continue;
        corvand::JunkItem one;
        one.path = item.path;
        one.name = lastComponent(item.path);
        one.bytes = item.reclaimable;
        one.allocated = item.allocated;
        one.stamp.device = item.device;
        one.stamp.inode = item.inode;
        one.stamp.modified = item.modified;
        one.category = id;
        one.selectedByDefault = row->selectedByDefault;
        if (item.category == corvand::SystemCategory::deletedUsers)
            one.note = "Saved " + corvand::JunkScanner::shortDate(item.modified);
        junk.push_back(std::move(one));
    }
    return junk;
}

namespace {

// snapper run as the user with the store's tools, off the GUI thread; nothing when it cannot list.
void listLocalSnapshotsAsUser(AppStore& store, std::function<void(std::vector<std::string>)> done) {
    runDetached(
        &store, [snapper = store.snapshotTools().snapper] { return listLocalSnapshots(snapper); },
        [done = std::move(done)](Outcome<std::vector<std::string>> names) {
            done(names.ok() ? std::move(*names.value) : std::vector<std::string>{});
        });
}

} // namespace

void listLocalSnapshots(AppStore& store, std::function<void(std::vector<std::string>)> done) {
    if (*store.helperStatus != HelperStatus::enabled)
        return listLocalSnapshotsAsUser(store, std::move(done));
    listLocalSnapshotsWithHelper(store.helperEndpoint(), &store,
                                 [&store, done = std::move(done)](std::optional<std::vector<std::string>> names) {
                                     if (names)
                                         return done(std::move(*names));
                                     listLocalSnapshotsAsUser(store, done);
                                 });
}

void fetchSystemJunk(AppStore& store, std::function<void(std::vector<corvand::SystemItem>)> done) {
    if (*store.helperStatus != HelperStatus::enabled)
        return done({});
    callHelper(store.helperEndpoint(), helperOperationTimeout, {QStringLiteral("ScanSystemJunk"), {}}, &store,
               [&store, done = std::move(done)](HelperAnswer answer) {
                   std::optional<corvand::SystemScanReply> scan;
                   if (answer.ok)
                       scan = corvand::decodeSystemScan(answer.reply);
                   if (!scan) {
                       const std::string text = answer.ok ? kUnreadableReply : answer.error;
                       store.helperConnectionIssue.set(text);
                       store.notify(kSystemItemsMissing + text, false);
                       return done({});
                   }
                   store.helperConnectionIssue.set(std::nullopt);
                   if (scan->stopped)
                       store.notify(kSystemScanStopped, false);
                   done(std::move(scan->items));
               });
}

void removeSystemJunk(AppStore& store, std::vector<corvand::PrivilegedRequest> requests,
                      std::function<void(SystemJunkRemoval)> done,
                      corvand::JournaledSystemCleanup::JournalWriter write) {
    if (requests.empty())
        return done({});
    for (corvand::PrivilegedRequest& request : requests) {
        // A removal names the item by path, device and inode only.
        request.size.reset();
        request.modified.reset();
        request.changed.reset();
    }
    const std::string journal = store.newRunJournal("system-");
    QPointer<AppStore> self(&store);
    // Sends one body from the pool thread: the call itself is made on the GUI thread, and the pool thread waits for
    // its answer (a store that goes away drops the call, which breaks the promise and reads as no reply).
    auto send = [self](const std::string& body) -> std::string {
        auto promise = std::make_shared<std::promise<HelperAnswer>>();
        std::future<HelperAnswer> answer = promise->get_future();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, body, promise]() mutable {
                if (!self)
                    return;
                callHelper(self->helperEndpoint(), helperOperationTimeout,
                           {QStringLiteral("RemoveSystemJunk"), {QString::fromStdString(body)}}, self,
                           [promise](HelperAnswer a) { promise->set_value(std::move(a)); });
            },
            Qt::QueuedConnection);
        HelperAnswer a = answer.get();
        if (!a.ok)
            throw std::runtime_error(a.error);
        return a.reply;
    };
    QThreadPool::globalInstance()->start([self, requests = std::move(requests), journal, send, write, done]() {
        std::optional<corvand::SystemCleanupReport> report;
        try {
            report = write ? corvand::JournaledSystemCleanup::perform(requests, journal, send, write)
                           : corvand::JournaledSystemCleanup::perform(requests, journal, send);
        } catch (const std::exception&) {
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, report = std::move(report), done] {
                if (!self)
                    return;
                done(report ? systemJunkRemoval(*report) : SystemJunkRemoval{{}, {kSystemRecordNotSaved}, 0});
            },
            Qt::QueuedConnection);
    });
}

void quarantineSystemStartupItem(AppStore& store, const corvand::PrivilegedRequest& request,
                                 std::function<void(std::optional<std::string>)> done) {
    // The file is looked at on its mount's lane, within the limit: one on a drive that does not answer is not the
    // file that was found, as far as anyone can tell.
    if (!store.startupFileAnswers([request] { return sameStartupFile(request); }))
        return done(std::string(kStartupItemChanged));
    const std::string path = request.path;
    auto location = std::make_shared<std::string>();
    store.recordedAction(
        "Quarantine startup item", path,
        [&store, request, path, location](std::function<void(ActionReport)> finish) {
            callHelper(store.helperEndpoint(), helperOperationTimeout,
                       {QStringLiteral("QuarantineLaunchJob"), {QString::fromStdString(corvand::encode(request))}},
                       &store, [path, location, finish](HelperAnswer answer) {
                           using Status = corvand::PrivilegedResult::Status;
                           if (!answer.ok)
                               return finish({ActionReport::Kind::failed, answer.error});
                           const auto result = corvand::decodeResult(answer.reply);
                           if (result && result->path == path && result->status == Status::refused)
                               return finish({ActionReport::Kind::notStarted, result->detail});
                           if (result && result->path == path && result->status == Status::quarantined &&
                               result->location) {
                               *location = *result->location;
                               return finish({ActionReport::Kind::completed, "Quarantined at " + *result->location});
                           }
                           const std::string detail = result ? result->detail : std::string();
                           finish({ActionReport::Kind::failed, detail.empty() ? kNoQuarantineResult : detail});
                       });
        },
        [&store, location, done](RecordedOutcome outcome) {
            if (!outcome.ok) {
                // The helper may have finished what its answer did not say: its own records tell.
                adoptHelperQuarantines(store);
                return done(outcome.message);
            }
            // The helper moved the file: its way back is kept even when the record of that could not be closed.
            std::vector<std::string> list =
                store.preferences().paths(PreferenceKey::quarantinedStartupItems).value_or(std::vector<std::string>{});
            list.push_back(*location);
            saveQuarantined(store, std::move(list));
            done(outcome.recordSaved ? std::nullopt : std::optional<std::string>(outcome.message));
        });
}

void adoptHelperQuarantines(AppStore& store) {
    if (!store.helperEnabled())
        return;
    callHelper(store.helperEndpoint(), helperOperationTimeout, {QStringLiteral("ListQuarantinedLaunchJobs"), {}}, &store,
               [&store](HelperAnswer answer) {
                   const auto held = answer.ok ? corvand::decodeQuarantinedPaths(answer.reply) : std::nullopt;
                   if (!held)
                       return;
                   std::vector<std::string> list = store.preferences()
                                                       .paths(PreferenceKey::quarantinedStartupItems)
                                                       .value_or(std::vector<std::string>{});
                   const size_t before = list.size();
                   for (const std::string& path : *held)
                       if (std::find(list.begin(), list.end(), path) == list.end())
                           list.push_back(path);
                   if (list.size() != before)
                       saveQuarantined(store, std::move(list));
               });
}

void restoreStartupItem(AppStore& store, const std::string& location) {
    const std::optional<std::string> token = store.beginCleanup();
    if (!token)
        return;
    auto detail = std::make_shared<std::string>(kRestoredDetail);
    store.recordedAction(
        "Restore startup item", location,
        [&store, location, detail](std::function<void(ActionReport)> finish) {
            callHelper(store.helperEndpoint(), helperOperationTimeout,
                       {QStringLiteral("RestoreLaunchJob"), {QString::fromStdString(location)}}, &store,
                       [finish, detail](HelperAnswer answer) {
                           using Status = corvand::PrivilegedResult::Status;
                           if (!answer.ok)
                               return finish({ActionReport::Kind::failed, answer.error});
                           const auto result = corvand::decodeResult(answer.reply);
                           if (!result)
                               return finish({ActionReport::Kind::failed, kUnreadableReply});
                           if (result->status == Status::removed) {
                               *detail = result->detail;
                               return finish({ActionReport::Kind::completed, "Restored to " + result->path});
                           }
                           finish({result->status == Status::refused ? ActionReport::Kind::notStarted
                                                                     : ActionReport::Kind::failed,
                                   result->detail});
                       });
        },
        [&store, location, detail, token = *token](RecordedOutcome outcome) {
            if (outcome.ok) {
                std::vector<std::string> list = *store.quarantinedStartupItems;
                std::erase(list, location);
                saveQuarantined(store, std::move(list));
                // The file is back either way; what it could not put back stays on screen.
                if (*detail == kRestoredDetail || detail->empty())
                    store.notify(kRestoredNotice, true);
                else
                    store.notify(*detail, false);
                store.reloadStartupItems();
            } else {
                store.notify(kNotRestoredNotice + outcome.message, false);
            }
            store.endCleanup(token);
        });
}

void deleteSnapshotWithHelper(AppStore& store, const std::string& name,
                              std::function<void(std::optional<std::string>)> done) {
    if (!store.helperEnabled() || !corvand::isSnapshotName(name))
        return done(std::string(kSnapshotUnavailable));
    callHelper(store.helperEndpoint(), helperOperationTimeout,
               {QStringLiteral("DeleteLocalSnapshots"), {QStringList{QString::fromStdString(name)}}}, &store,
               [name, done = std::move(done)](HelperAnswer answer) {
                   if (!answer.ok)
                       return done(answer.error);
                   const auto results = corvand::decodeResults(answer.reply);
                   if (!results)
                       return done(std::string(kUnreadableReply));
                   const bool confirmed = results->size() == 1 && results->front().path == name &&
                                          results->front().status == corvand::PrivilegedResult::Status::removed;
                   done(confirmed ? std::nullopt : std::optional<std::string>(kSnapshotUnconfirmed));
               });
}

} // namespace vellumin
