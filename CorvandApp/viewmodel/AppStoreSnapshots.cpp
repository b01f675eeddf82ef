// The saved-scan library of the store: loading it, the snapshot token, and the four user operations (save the shown
// scan, import, export, delete). The repository runs on its own serial worker, so its calls happen one at a time, in
// order, off the GUI thread; each reply hops back and is applied here.
//
// Two tokens keep mutating work apart. The snapshot token allows one snapshot operation at a time and pauses loading;
// the action token (beginCleanup) allows one destructive action of any kind. Saving, importing and exporting take
// only the snapshot token and are refused while an action token is held; deleting takes the action token first and
// passes it, so it holds both. Every path out of an operation releases what it took, cancelled panels included.
//
// The file a user chose for an import or an export may be on a drive that stops answering, or on a share that answers
// each request slowly. It is read or written on a thread of its own, never on the library's worker, and the call tells
// each piece of the file it read or wrote: a large file on a slow share is read or written to its end however long
// that takes, while a call that told nothing for the silence limit is ended from the store's side. Its snapshot token
// is given back at once with a banner saying the drive isn't responding, and the call's thread is left where it waits;
// should the drive answer later, the call finds its job ended: an import's text is dropped unread, an export stops at
// its next piece or before its rename and gives its temporary file up (only a rename already sent to the drive may
// still land, whole), and no banner follows. A call that never returns holds neither the worker nor the token.

#include <algorithm>
#include <cerrno>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "cleanup/CleanupContext.h"
#include "common/Format.h"
#include "common/StorageError.h"
#include "concurrency/BatchOnWindow.h"
#include "concurrency/GuiHop.h"
#include "concurrency/ProgressingCall.h"
#include "common/Paths.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

// A path the user named: the folders above it resolved once, its last component kept as given, so a link there stays
// a link (refused or replaced, never followed).
std::string resolvedAbove(const std::string& path) {
    const std::string standard = normalizedPath(path);
    return standard == "/" ? standard : childPath(resolvedRoot(parentPath(standard)), lastPathComponent(standard));
}

constexpr const char* kSnapshotRefusal = "Finish the current snapshot or cleanup action first.";

// The text of a failed repository call; nothing for a cancelled one.
std::optional<std::string> failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string("An unknown error occurred.");
    }
}

// Runs `call(progress)`, a read or write of a file the user chose, on a thread of its own, bounded by silence
// (ProgressingCall): the call tells `progress` each piece of the file it read or wrote. `answered(outcome)` runs on the
// GUI thread once the call returned. When it told nothing for kCallSilenceLimit the job is ended from the store's side
// instead: `ended` is cancelled (the call stops at its next look should its drive answer again) and `silent()` runs,
// once; the call's late answer finds the job ended and reaches no one. Nothing waits for the call, and no token stays
// with it.
template <class R>
void callUserFile(AppStore* store, ScanControlPtr ended, std::function<R(const CallProgress&)> call,
                  std::function<void(Outcome<R>)> answered, std::function<void()> silent) {
    auto made = std::make_shared<ProgressingCall<R>>(std::move(call));
    whenAnswered<R>(
        store, std::move(made), {},
        [ended = std::move(ended), answered = std::move(answered),
         silent = std::move(silent)](ProgressingCall<R>& done) {
            if (done.end() == CallEnd::notAnswering) {
                ended->cancel();
                silent();
                return;
            }
            Outcome<R> outcome;
            if (done.end() == CallEnd::threadRefused) {
                outcome.error = std::make_exception_ptr(corvand::ThreadRefused(EAGAIN));
            } else {
                try {
                    outcome.value.emplace(done.take());
                } catch (...) {
                    outcome.error = std::current_exception();
                }
            }
            answered(std::move(outcome));
        },
        std::chrono::milliseconds(0)); // the window never waits for it: the answer comes from a timer
}

// “name.json”, the file the user chose, for a sentence.
std::string quotedName(const QString& file) {
    return "\u201C" + std::string(lastPathComponent(QFile::encodeName(file).toStdString())) + "\u201D";
}

// The chosen file with the folders above it resolved once: the library reads it without following a link, and an
// export replaces a link chosen as the file instead of writing through it.
std::string pathOf(const QString& file) { return resolvedAbove(QFile::encodeName(file).toStdString()); }

} // namespace

void AppStore::startSnapshotLibrary(const SnapshotLimits& limits) {
    snapshotRepository_ = std::make_shared<SnapshotRepository>(
        supportPath_ + "/Snapshots", limits, cleanupContext(),
        removalJournalWriter_);
    snapshotWorker_ = std::make_unique<SerialWorker>();
    loadSnapshots();
}

void AppStore::loadSnapshots() {
    if (snapshotBusy())
        return;
    snapshotLoadControl_->cancel();
    snapshotLoadControl_ = makeScanControl();
    const std::string generation = newUuid();
    snapshotLoadGeneration = generation;
    snapshotLoading.set(true);
    runOn(
        *snapshotWorker_, this,
        [repository = snapshotRepository_, control = snapshotLoadControl_] {
            return repository->library(control.get());
        },
        [this, control = snapshotLoadControl_, generation](Outcome<SnapshotLibrary> outcome) {
            if (control->cancelled() || snapshotLoadGeneration != generation)
                return;
            snapshotLoading.set(false);
            if (!outcome.ok()) {
                if (const auto text = failureText(outcome.error))
                    notify("Snapshots could not be loaded; their files were preserved. " + *text, false);
                return;
            }
            const SnapshotLibrary& library = *outcome.value;
            saved.set(library.snapshots);
            const auto listed = [&](const std::optional<std::string>& id) {
                return std::any_of(library.snapshots.begin(), library.snapshots.end(),
                                   [&](const SnapshotSummary& s) { return s.id == *id; });
            };
            if (beforeID->has_value() && !listed(*beforeID))
                beforeID.set(std::nullopt);
            if (afterID->has_value() && !listed(*afterID))
                afterID.set(std::nullopt);
            // Damaged files stay in the library, so the same damage is met at every start and after every
            // action: it is told once, one line per file, and again only when something new is damaged.
            const std::vector<std::string> reported =
                preferences_->paths(PreferenceKey::reportedSnapshotIssues).value_or(std::vector<std::string>{});
            std::vector<std::string> fresh;
            for (const std::string& issue : library.issues)
                if (std::find(reported.begin(), reported.end(), issue) == reported.end())
                    fresh.push_back(issue);
            if (library.issues != reported)
                preferences_->set(library.issues.empty() ? std::nullopt
                                                         : std::optional<PreferenceValue>(library.issues),
                                  PreferenceKey::reportedSnapshotIssues);
            if (!fresh.empty()) {
                std::string text = "Some snapshots could not be loaded; their files were preserved.";
                for (size_t i = 0; i < fresh.size() && i < 2; ++i)
                    text += "\n" + fresh[i];
                notify(text, false);
            }
        });
}

std::optional<std::string> AppStore::beginSnapshotOperation(const std::optional<std::string>& cleanupToken) {
    if (snapshotBusy() || (cleanupBusy() && cleanupToken != *activeCleanup)) {
        notify(kSnapshotRefusal, false);
        return std::nullopt;
    }
    snapshotLoadControl_->cancel();
    snapshotLoadGeneration = newUuid();
    snapshotLoading.set(false);
    std::string token = newUuid();
    snapshotOperation.set(token);
    return token;
}

void AppStore::endSnapshotOperation(const std::string& token) {
    if (*snapshotOperation != token)
        return;
    snapshotOperation.set(std::nullopt);
    loadSnapshots();
}

void AppStore::capture() {
    if (!scan->has_value() || *scanning || (*scan)->cancelled)
        return;
    const auto token = beginSnapshotOperation(std::nullopt);
    if (!token)
        return;
    captureBusy.set(true);
    runOn(
        *snapshotWorker_, this,
        [repository = snapshotRepository_, result = **scan, measure = *onDisk, excluded = *scanExcluded] {
            return repository->capture(result, measure, excluded);
        },
        [this, token = *token](Outcome<SnapshotSummary> outcome) {
            if (outcome.ok()) {
                std::vector<SnapshotSummary> list = *saved;
                list.insert(list.begin(), *outcome.value);
                saved.set(std::move(list));
                beforeID.set(std::nullopt);
                afterID.set(std::nullopt);
                notify("Snapshot saved \u00B7 " + formatInteger(outcome.value->entryCount) + " observed files", false);
            } else if (const auto text = failureText(outcome.error)) {
                notify(*text, false);
            }
            captureBusy.set(false);
            endSnapshotOperation(token);
        });
}

void AppStore::chooseFile(const FileRequest& request, std::function<void(std::optional<QString>)> chosen) {
    if (fileChooser_) return fileChooser_(request, std::move(chosen));
    auto* panel = new QFileDialog(nullptr, request.title);
    panel->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!request.save) panel->setFileMode(QFileDialog::ExistingFile);
    if (!request.nameFilter.isEmpty()) panel->setNameFilter(request.nameFilter);
    if (!request.defaultSuffix.isEmpty()) panel->setDefaultSuffix(request.defaultSuffix);
    if (!request.suggestedName.isEmpty()) panel->selectFile(request.suggestedName);
    if (!request.acceptLabel.isEmpty()) panel->setLabelText(QFileDialog::Accept, request.acceptLabel);
    runPanel(panel, [panel, chosen = std::move(chosen)](int response) {
        // A refused panel is already gone: its files are read only after an accepted answer.
        const QStringList files = response == DialogResponse::ok ? panel->selectedFiles() : QStringList();
        chosen(files.isEmpty() ? std::nullopt : std::optional<QString>(files.front()));
    });
}

void AppStore::runPanel(QFileDialog* panel, std::function<void(int)> done) {
    startInHomeFolder(panel);
    if (panelPresenter_) {
        panelPresenter_(panel, [panel, done = std::move(done)](int response) {
            done(response);
            panel->deleteLater();
        });
        return;
    }
    presentNativePanel(panel, std::move(done));
}

void AppStore::importSnapshot() {
    const auto token = beginSnapshotOperation(std::nullopt);
    if (!token)
        return;
    FileRequest request;
    request.title = QStringLiteral("Import Snapshot");
    request.nameFilter = QStringLiteral("JSON (*.json)");
    request.acceptLabel = QStringLiteral("Import Snapshot");
    chooseFile(request, [this, token = *token](std::optional<QString> file) {
        if (!file) {
            endSnapshotOperation(token);
            return;
        }
        // Read on a thread of its own (the file may be on a drive that stops answering); only the copy into the
        // library runs on the library's worker.
        const std::shared_ptr<SnapshotRepository> repository = snapshotRepository_;
        const ScanControlPtr ended = makeScanControl();
        callUserFile<std::shared_ptr<const SavedText>>(
            this, ended,
            [repository, ended, file = *file](const CallProgress& progress) {
                const std::string path = pathOf(file);
                progress.step();
                return std::shared_ptr<const SavedText>(std::make_shared<SavedText>(
                    repository
                        ->read(path, repository->limits().fileBytes, ended.get(),
                               [progress](int64_t) { progress.step(); })
                        .first));
            },
            [this, repository, token](Outcome<std::shared_ptr<const SavedText>> read) {
                if (!read.ok()) {
                    if (const auto text = failureText(read.error))
                        notify("Snapshot could not be imported: " + *text, false);
                    endSnapshotOperation(token);
                    return;
                }
                runOn(
                    *snapshotWorker_, this,
                    [repository, bytes = *read.value] { return repository->importText(*bytes); },
                    [this, token](Outcome<SnapshotSummary> outcome) {
                        if (outcome.ok()) {
                            std::vector<SnapshotSummary> list = *saved;
                            list.insert(list.begin(), *outcome.value);
                            saved.set(std::move(list));
                            notify("Snapshot imported. Recorded paths are metadata; no files were restored.", false);
                        } else if (const auto text = failureText(outcome.error)) {
                            notify("Snapshot could not be imported: " + *text, false);
                        }
                        endSnapshotOperation(token);
                    });
            },
            [this, token, name = quotedName(*file)] {
                endSnapshotOperation(token);
                notify("The drive holding " + name +
                           " isn\u2019t responding, so the snapshot wasn\u2019t imported. Check the drive or reconnect "
                           "it, then try again.",
                       false);
            });
    });
}

void AppStore::exportSnapshot(const SnapshotSummary& snapshot) {
    const auto token = beginSnapshotOperation(std::nullopt);
    if (!token)
        return;
    // A file dialog has no message line; the title carries what the export holds.
    FileRequest request;
    request.title = QStringLiteral("This exports file paths and sizes, not file contents.");
    request.save = true;
    request.nameFilter = QStringLiteral("JSON (*.json)");
    request.defaultSuffix = QStringLiteral("json");
    request.suggestedName = QStringLiteral("Vellumin-snapshot.json");
    chooseFile(request, [this, snapshot, token = *token](std::optional<QString> file) {
        if (!file) {
            endSnapshotOperation(token);
            return;
        }
        // The library's copy is read on its worker; the file is written on a thread of its own (the folder chosen
        // may be on a drive that stopped answering).
        const std::shared_ptr<SnapshotRepository> repository = snapshotRepository_;
        runOn(
            *snapshotWorker_, this,
            [repository, snapshot] { return std::make_shared<const SavedScan>(repository->contents(snapshot)); },
            [this, repository, token, file = *file](Outcome<std::shared_ptr<const SavedScan>> scan) {
                if (!scan.ok()) {
                    if (const auto text = failureText(scan.error))
                        notify(*text, false);
                    endSnapshotOperation(token);
                    return;
                }
                const ScanControlPtr ended = makeScanControl();
                callUserFile<bool>(
                    this, ended,
                    [repository, ended, contents = *scan.value, file](const CallProgress& progress) {
                        const std::string path = pathOf(file);
                        progress.step();
                        repository->exportScan(*contents, path, ended.get(), [progress](int64_t) { progress.step(); });
                        return true;
                    },
                    [this, token](Outcome<bool> outcome) {
                        if (outcome.ok())
                            notify("Snapshot exported", false);
                        else if (const auto text = failureText(outcome.error))
                            notify(*text, false);
                        endSnapshotOperation(token);
                    },
                    [this, token, name = quotedName(file)] {
                        // The export was ended before its rename as a rule, but a rename already sent to the drive
                        // may still land: what is said holds either way.
                        endSnapshotOperation(token);
                        notify("The drive you chose for " + name +
                                   " isn\u2019t responding, so the snapshot may not have been exported. Check the "
                                   "drive or reconnect it, then try again.",
                               false);
                    });
            });
    });
}

void AppStore::deleteSnapshot(const SnapshotSummary& snapshot) {
    if (snapshotBusy())
        return;
    const auto cleanup = beginCleanup();
    if (!cleanup)
        return;
    const auto token = beginSnapshotOperation(cleanup);
    if (!token) {
        endCleanup(*cleanup);
        return;
    }
    const auto release = [this, cleanup = *cleanup, token = *token] {
        endCleanup(cleanup);
        endSnapshotOperation(token);
    };
    QMessageBox* alert = confirmationAlert(true, "Delete this saved snapshot?",
                                           "The saved summary moves to the Trash. Your scanned files are unaffected. "
                                           "You can import the summary again to restore it.",
                                           QStringLiteral("Delete Snapshot"));
    presentNativeAlert(alert, [this, snapshot, release](int response) {
        if (response != DialogResponse::firstButton) {
            release();
            return;
        }
        // The run's journal is named by the store, so the cleanup token is given back only once it is filed.
        runOn(
            *snapshotWorker_, this,
            [repository = snapshotRepository_, snapshot, journal = newRunJournal("trash-")] {
                return repository->remove(snapshot, journal);
            },
            [this, snapshot, release](Outcome<RemovalReport> outcome) {
                if (!outcome.ok()) {
                    if (const auto text = failureText(outcome.error))
                        notify(*text, false);
                    release();
                    return;
                }
                const RemovalReport& report = *outcome.value;
                if (!report.outcomes.empty() && report.outcomes.front().result.succeeded()) {
                    std::vector<SnapshotSummary> list;
                    for (const SnapshotSummary& s : *saved)
                        if (s.id != snapshot.id)
                            list.push_back(s);
                    saved.set(std::move(list));
                    if (*beforeID == snapshot.id)
                        beforeID.set(std::nullopt);
                    if (*afterID == snapshot.id)
                        afterID.set(std::nullopt);
                    std::string text = "Snapshot moved to Trash. Import its JSON file to restore it.";
                    if (report.interruption)
                        text += " " + *report.interruption;
                    notify(text, false);
                } else {
                    std::string text = report.outcomes.empty() ? std::string("No move to Trash was confirmed.")
                                                               : report.outcomes.front().result.text;
                    notify(report.interruption ? *report.interruption : text, false);
                }
                release();
            });
    });
}

void AppStore::compareSnapshots(const SnapshotSummary& before, const SnapshotSummary& after, ScanControlPtr control,
                                std::function<void(std::optional<ScanComparison>, std::string)> done) {
    runOn(
        *snapshotWorker_, this,
        [repository = snapshotRepository_, before, after, control] {
            return repository->compare(before, after, control.get());
        },
        [control, done = std::move(done)](Outcome<ScanComparison> outcome) {
            if (control->cancelled())
                return;
            if (outcome.ok())
                done(std::move(*outcome.value), {});
            else if (const auto text = failureText(outcome.error))
                done(std::nullopt, *text);
        });
}

} // namespace vellumin
