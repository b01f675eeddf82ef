// The signature check of the store: a check runs on the shared thread pool with its own control and generation;
// progress comes back coalesced; only the run whose generation is current publishes and saves its report. Removing a
// match takes the action token, reviews the file, asks the user, and hands the file to the removal engine with a
// "trash-" journal, so a removal is recorded before anything moves.

#include <dirent.h>
#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "cleanup/CleanupContext.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/RemovalTarget.h"
#include "cleanup/RemovedPaths.h"
#include "common/UserDirs.h"
#include "common/Format.h"
#include "common/MountMap.h"
#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/JobWatch.h"
#include "kit/TextHelpers.h"
#include "signatures/GuardScanner.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/AppStoreHelper.h"

namespace vellumin {

using namespace corvand;

namespace {

// A path the user named: the folders above it resolved once, through the map of mounts (bounded wherever a mount may
// stop answering), its last component kept as given, so a link there stays a link (refused or replaced, never
// followed). Past a mount that does not answer the path stays as spelt: the check passes that mount over.
std::string resolvedAbove(const MountMap& mounts, const std::string& path) {
    const std::string standard = normalizedPath(path);
    if (standard == "/") return standard;
    return childPath(mounts.resolve(parentPath(standard)).path, lastPathComponent(standard));
}

// The name of a mount a check of `paths` (its places and its rules' folders) may wait on: one that does not answer,
// reached by a path (links followed) or lying below one. Every question is bounded, and a mount found silent is marked
// so; for a worker, never the window's thread.
std::optional<std::string> silentMountOf(const std::vector<std::string>& paths) {
    const MountMap map = MountMap::current();
    for (const std::string& path : paths) {
        const MountMap::Resolved reached = map.resolve(path);
        if (reached.silent) return MountMap::nameOf(*reached.silent);
        for (const MountInfo& mount : map.table().mounts()) {
            if (MountTable::answersAlways(mount.fileSystem)) continue;
            if (map.holderOf(reached.path) != &mount && !coversPath(reached.path, mount.mountPoint)) continue;
            const bool answered = map.within(mount, [point = mount.mountPoint] {
                DIR* folder = ::opendir(point.c_str());
                if (folder) ::closedir(folder);
                return true;
            }).has_value();
            if (!answered) return MountMap::nameOf(mount);
        }
    }
    return std::nullopt;
}

constexpr int64_t kCandidateLimit = 50'000;

constexpr const char* kLoadingRules = "Loading the installed signature rules…";
constexpr const char* kChangedAfterCheck = "This file changed after the check. Check it again before removing it.";
constexpr const char* kTargetGone = "The target is no longer there. Check again before removing it.";
constexpr const char* kChangedInReview = "The target changed while you reviewed it. Check again before removing it.";
constexpr const char* kJournalNotSaved = "File removal did not start because its record could not be saved.";
constexpr const char* kDriveNotResponding =
    "The drive holding this file isn\u2019t responding, so nothing was removed. Check the drive or reconnect it, then "
    "try again.";
constexpr const char* kStoreGone = "Vellumin closed before its startup items were stopped.";
constexpr const char* kCheckHeld =
    "The check was ended: a drive it was reading isn\u2019t responding. Check the drive or reconnect it, then try "
    "again.";

std::string checkHeldBy(const std::string& mount) {
    return "The check was ended: \u201c" + mount +
           "\u201d isn\u2019t responding. Check the drive or reconnect it, then try again.";
}

struct CheckResult {
    SignatureSource source;
    GuardReport report;
};

struct Restored {
    std::optional<SignatureSource> source;
    std::optional<GuardReport> report;
};

QMessageBox* removeAlert(const GuardMatch& match, const std::string& home, const std::vector<StartupItem>& launchers) {
    const std::string name(lastPathComponent(match.path));
    std::string signatures;
    for (size_t i = 0; i < match.signatures.size(); ++i) signatures += (i ? ", " : "") + match.signatures[i];
    std::string info = "• " + abbreviatedPath(match.path, home) + " moves to the Trash.";
    if (!launchers.empty()) {
        std::string labels;
        for (size_t i = 0; i < launchers.size(); ++i) labels += (i ? ", " : "") + launchers[i].label;
        info += "\n• " + itemCount(static_cast<int64_t>(launchers.size()), "startup item") +
                " that launch it are stopped and removed: " + labels + ".";
    }
    return confirmationAlert(true, "Remove " + name + "?", info + "\n\nSignature: " + signatures,
                             QStringLiteral("Remove"));
}

// An open panel that chooses a file or a folder. Qt's own modes choose one or the other: with a folder selected, a
// file mode enters it instead of finishing. Here the accept button checks whatever is selected, a folder included,
// and keeps its label; a double click still enters a folder. Qt's panel, not the desktop's: neither portal nor GTK
// panels offer this choice.
class FileOrFolderPanel : public QFileDialog {
public:
    explicit FileOrFolderPanel(QWidget* parent, const QString& accept) : QFileDialog(parent), accept_(accept) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFile);
        setLabelText(QFileDialog::Accept, accept_);
        // Qt names the button "Open" while a folder is selected; put the label back once it has.
        const auto relabel = [this] { QMetaObject::invokeMethod(this, [this] { keepLabel(); }, Qt::QueuedConnection); };
        connect(this, &QFileDialog::currentChanged, this, relabel);
        connect(this, &QFileDialog::directoryEntered, this, relabel);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, relabel);
    }

    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            // Asked within the file-system limit; a folder that does not answer is left to the panel.
            const auto folder = callWithinLimit([path = QFile::encodeName(files.front()).toStdString()] {
                struct stat s {};
                return ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
            });
            if (folder.answered() && *folder.value) {
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
    }

private:
    void keepLabel() {
        if (auto* box = findChild<QDialogButtonBox*>())
            if (QPushButton* button = box->button(QDialogButtonBox::Open))
                button->setText(accept_);
    }

    QString accept_;
};

QMessageBox* helperFirstAlert(int64_t systemLaunchers) {
    return confirmationAlert(true, "Turn on system cleanup first",
                             "This threat starts through " + itemCount(systemLaunchers, "startup item") +
                                 " installed for all users. Removing the file alone would leave them in place. Turn "
                                 "on system cleanup so Vellumin can quarantine them too.",
                             QStringLiteral("Turn On…"));
}

} // namespace

std::vector<GuardLocation> AppStore::standardGuardLocations() const {
    // When user-dirs.dirs does not answer, the table's own download folder (resolved at start, through the map of
    // mounts) stands in.
    std::string downloads;
    if (const auto dirs = namedUserDirs())
        for (const UserDir& dir : *dirs)
            if (dir.key == "XDG_DOWNLOAD_DIR") downloads = dir.path;
    if (downloads.empty()) return GuardLocation::standard(places_, childPath(homePath_, "Downloads"));
    // A download folder on a drive that does not answer is given as named: the check's worker passes over its mount.
    downloads = askWithinLimit(downloads, [downloads] { return resolvedRoot(downloads); }, downloads);
    return GuardLocation::standard(places_, downloads);
}

void AppStore::restoreGuardState() {
    runDetached(
        this,
        [roots = signatureRoots_, support = supportPath_] {
            Restored restored;
            try {
                restored.source = SignatureSource::installed(roots);
            } catch (const std::exception&) {
                // No rules yet: the Guard screen says so; the next check reports why.
            }
            restored.report = readLastGuardReport(support);
            return restored;
        },
        [this](Outcome<Restored> outcome) {
            if (!outcome.ok()) return;
            // A check that finished first already published newer state.
            if (outcome.value->source && !guardSource->has_value()) guardSource.set(std::move(outcome.value->source));
            if (outcome.value->report && !guardReport->has_value() && !*guardBusy)
                guardReport.set(std::move(outcome.value->report));
        });
}

void AppStore::startGuardCheck(std::vector<GuardLocation> locations) {
    if (*guardBusy) return;
    guardControl = makeScanControl();
    guardGeneration = newUuid();
    const std::string generation = guardGeneration;
    guardBusy.set(true);
    guardError.set(std::nullopt);
    guardProgress.set(kLoadingRules);

    // A check whose thread waits on a drive that stopped answering (silent past the limit, or stopped and not ending)
    // is ended from here: the Guard is free again at once, removals and ejects with it, and the drive is named once a
    // worker has found it. The thread is left where it is; the generation is renewed, so its late answer changes
    // nothing.
    std::vector<std::string> reached = signatureRoots_;
    for (const GuardLocation& location : locations) reached.push_back(location.path);
    auto watch = std::make_shared<QPointer<JobWatch>>();
    *watch = watchJob(guardControl, [this, generation, reached = std::move(reached), watch] {
        if (*watch) (*watch)->deleteLater();
        if (guardGeneration != generation) return;
        const std::string ended = newUuid();
        guardGeneration = ended;
        guardBusy.set(false);
        guardError.set(std::string(kCheckHeld));
        runDetached(
            this, [reached] { return silentMountOf(reached); },
            [this, ended](Outcome<std::optional<std::string>> found) {
                if (guardGeneration != ended || !found.ok() || !*found.value) return;
                guardError.set(checkHeldBy(**found.value));
            });
    });

    auto progress = std::make_shared<Coalescer<GuardProgress>>(this, [this, generation](GuardProgress p) {
        if (guardGeneration != generation) return;
        guardProgress.set(formatInteger(p.checked) + " files checked · " + std::to_string(p.matches) + " matches\n" +
                          p.path);
    });
    runDetached(
        this,
        [roots = signatureRoots_, chosen = std::move(locations), control = guardControl, progress] {
            // The folders above each location are resolved once, here on the worker, since the locations are the
            // user's; the location itself keeps its name, so a link named as a location is refused by the check,
            // which below it never follows a link.
            const MountMap mounts = MountMap::current();
            std::vector<GuardLocation> resolved = chosen;
            for (GuardLocation& location : resolved) {
                location.path = resolvedAbove(mounts, location.path);
                control->alive(); // each is bounded, but several mounts may each take their limit
            }
            SignatureSource source = SignatureSource::installed(roots);
            control->alive();
            GuardReport report = GuardScanner::check(source, resolved, *control, kCandidateLimit,
                                                     [progress](const GuardProgress& p) { progress->post(p); });
            source.source.clear(); // the rule text is not needed after the check; keep the store light
            return CheckResult{std::move(source), std::move(report)};
        },
        [this, generation, watch](Outcome<CheckResult> outcome) {
            if (*watch) {
                (*watch)->finish();
                (*watch)->deleteLater();
            }
            if (guardGeneration != generation) return;
            if (!outcome.ok()) {
                guardBusy.set(false);
                guardError.set(errorText(outcome.error));
                return;
            }
            guardSource.set(std::move(outcome.value->source));
            guardReport.set(std::move(outcome.value->report));
            guardBusy.set(false);
            saveGuardReport(**guardReport, true);
        });
}

void AppStore::chooseGuardLocation() {
    auto* panel = new FileOrFolderPanel(nativeDialogParent(), QStringLiteral("Check"));
    panel->setOption(QFileDialog::DontResolveSymlinks);
    panel->setWindowTitle(QStringLiteral("Check a file or folder with the installed signature rules."));
    presentNativePanel(panel, [this, panel](int response) {
        if (response != DialogResponse::ok) return; // a refused panel is already gone
        const QStringList chosen = panel->selectedFiles();
        if (chosen.isEmpty()) return;
        startGuardCheck({{QFile::encodeName(chosen.front()).toStdString(), false}});
    });
}

void AppStore::removeThreat(const GuardMatch& match) {
    if (*guardBusy || cleanupBusy()) return;
    const auto now = callWithinLimit([path = match.path] { return FileStamp::read(path); });
    if (!now.answered()) {
        notify(now.end == CallEnd::threadRefused ? corvand_thread_refused_text : kDriveNotResponding, false);
        return;
    }
    if (!*now.value || !(**now.value == match.stamp)) {
        notify(kChangedAfterCheck, false);
        return;
    }
    const std::optional<std::string> token = beginCleanup();
    if (!token) return;
    // Linux has no enclosing bundle: the matched file itself is the target.
    std::string reason = "Matched " + (match.signatures.empty() ? std::string("a malware signature")
                                                                 : match.signatures.front());
    struct Prepared {
        std::vector<StartupItem> items;
        RemovalTarget target;
    };
    runDetached(
        this,
        [match, reason, scan = startupScanJob()] {
            Prepared prepared{scan(), {}};
            prepared.target =
                RemovalTarget(match.path, match.stamp, RemovalMethod::trash, reason, match.bytes).reviewingContents();
            return prepared;
        },
        [this, token = *token, match](Outcome<Prepared> prepared) {
            if (!prepared.ok()) {
                notify(errorText(prepared.error), false);
                endCleanup(token);
                return;
            }
            publishStartupItems(prepared.value->items);
            std::vector<StartupItem> launchers;
            // A mask or an entry turned off launches nothing, and without it the item it keeps off would start.
            for (StartupItem& item : StartupScanner::persistence(match.path, prepared.value->items))
                if (!item.packaged && !item.keepsItemOff()) launchers.push_back(std::move(item));
            confirmThreatRemoval(token, match, std::move(prepared.value->target), std::move(launchers));
        });
}

void AppStore::confirmThreatRemoval(const std::string& token, const GuardMatch& match, RemovalTarget target,
                                    std::vector<StartupItem> launchers) {
    const auto systemLaunchers = std::count_if(launchers.begin(), launchers.end(), [](const StartupItem& item) {
        return item.scope != StartupItem::Scope::user;
    });
    if (systemLaunchers > 0 && !helperEnabled()) {
        presentNativeAlert(helperFirstAlert(systemLaunchers), [this, token](int response) {
            endCleanup(token);
            if (response == DialogResponse::firstButton) enableHelper();
        });
        return;
    }
    auto shared = std::make_shared<RemovalTarget>(std::move(target));
    QMessageBox* alert = removeAlert(match, homePath_, launchers);
    presentNativeAlert(alert,
                       [this, token, match, shared, launchers = std::move(launchers)](int response) {
                           if (response != DialogResponse::firstButton) {
                               endCleanup(token);
                               return;
                           }
                           const auto read = callWithinLimit([path = match.path] { return FileStamp::read(path); });
                           if (!read.answered()) {
                               notify(read.end == CallEnd::threadRefused ? corvand_thread_refused_text
                                                                        : kDriveNotResponding,
                                      false);
                               endCleanup(token);
                               return;
                           }
                           const std::optional<FileStamp>& again = *read.value;
                           if (!again) {
                               notify(kTargetGone, false);
                               endCleanup(token);
                               return;
                           }
                           if (!(*again == match.stamp)) {
                               notify(kChangedInReview, false);
                               endCleanup(token);
                               return;
                           }
                           trashThreat(token, match, *shared, launchers);
                       });
}

void AppStore::trashThreat(const std::string& token, const GuardMatch& match, RemovalTarget target,
                           std::vector<StartupItem> launchers) {
    const CleanupContext context = cleanupContext();
    const std::string journal = newRunJournal("trash-");
    // The launchers' files go first and the threat last; each one is changed only once the journal is saved.
    std::vector<RemovalTarget> targets;
    for (const StartupItem& item : launchers)
        if (item.scope == StartupItem::Scope::user)
            targets.emplace_back(item.path, item.stamp, RemovalMethod::trash, "Launches a signature match",
                                 item.stamp.size);
    targets.push_back(std::move(target));
    auto stopped = std::make_shared<std::optional<std::string>>();
    QPointer<AppStore> self(this);
    auto stopLaunchers = [self, launchers, stopped]() -> std::optional<std::string> {
        using Scope = StartupItem::Scope;
        for (const Scope pass : {Scope::system, Scope::user}) {
            for (const StartupItem& item : launchers) {
                if ((item.scope == Scope::user) != (pass == Scope::user)) continue;
                std::optional<std::string> message = awaitOn<std::optional<std::string>>(
                    self,
                    [self, item](auto reply) {
                        if (item.scope == Scope::user)
                            return self->stopUserStartupItem(item, item.stamp, reply);
                        const PrivilegedRequest request{item.path,          item.stamp.device,
                                                        item.stamp.inode,   item.stamp.size,
                                                        item.stamp.modified, item.stamp.changed};
                        const size_t before = self->quarantinedStartupItems->size();
                        quarantineSystemStartupItem(*self, request, [self, before, reply](auto text) {
                            // A quarantine whose closing record failed still happened: only its note is dropped.
                            reply(self && self->quarantinedStartupItems->size() > before ? std::nullopt : text);
                        });
                    },
                    std::string(kStoreGone));
                if (message) {
                    *stopped = message;
                    return "Removal stopped: " + *message;
                }
            }
        }
        return std::nullopt;
    };
    runDetached(
        this,
        [targets = std::move(targets), journal, context, stopLaunchers, write = removalJournalWriter_] {
            RemovalEngine::RunOptions options;
            options.writeJournal = write;
            options.afterJournal = stopLaunchers;
            try {
                return RemovalEngine::perform(targets, journal, context, *makeScanControl(), options);
            } catch (const std::exception&) {
                RemovalReport report;
                report.interruption = kJournalNotSaved;
                return report;
            }
        },
        [this, token, match, stopped, count = launchers.size()](Outcome<RemovalReport> outcome) {
            const RemovalReport report = outcome.ok() ? std::move(*outcome.value) : RemovalReport{{}, kJournalNotSaved};
            forgetRemoved(report.removedPaths());
            loadStartupItems();
            if (*stopped) {
                notify("Removal stopped: " + **stopped, false);
                endCleanup(token);
                return;
            }
            std::vector<std::string> failures;
            if (report.interruption) failures.push_back(*report.interruption);
            for (const RemovalOutcome& item : report.outcomes)
                if (!item.result.succeeded()) failures.push_back(item.target.name + ": " + item.result.text);
            if (failures.empty()) {
                std::string line = "Removed " + std::string(lastPathComponent(match.path));
                if (count > 0) line += " and " + itemCount(static_cast<int64_t>(count), "startup item");
                notify(line + ". Empty the Trash when you’re sure.", false);
            } else {
                std::string line = "Some parts couldn’t be removed: ";
                line += sentenceList(failures, 3);
                notify(line, false);
            }
            endCleanup(token); // also lists the recovery records again
        });
}

void AppStore::forgetGuardMatches(const std::vector<std::string>& paths) {
    if (!guardReport->has_value()) return;
    const RemovedPaths removed(paths);
    GuardReport report = **guardReport;
    const size_t before = report.matches.size();
    std::erase_if(report.matches, [&removed](const GuardMatch& m) { return removed.covers(m.path); });
    if (report.matches.size() == before) return;
    guardReport.set(report);
    // A failure is not said: the next check writes the file again; the report shown is already pruned.
    saveGuardReport(std::move(report), false);
}

void AppStore::saveGuardReport(GuardReport report, bool sayFailure) {
    // Written on a worker of its own, in order: the support folder may be on a share that stopped answering, and a
    // write that never returns holds only that worker (the next start reads the last report that was written).
    ++guardReportsWriting_;
    runOn(
        *guardReportWorker_, this,
        [report = std::move(report), support = supportPath_] {
            writeLastGuardReport(report, support);
            return true;
        },
        [this, sayFailure](Outcome<bool> written) {
            --guardReportsWriting_;
            if (!written.ok() && sayFailure) guardError.set(errorText(written.error));
        });
}

} // namespace vellumin
