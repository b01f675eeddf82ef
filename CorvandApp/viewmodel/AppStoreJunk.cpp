// The store's junk actions: the junk scan and its selection, the clean-up of the selection under the action token,
// and the developer clean-up candidates of every completed disk scan.
//
// A junk scan runs on the thread pool with a control of its own; it publishes only while that control is still the
// store's and uncancelled and no clean-up runs, so a stopped or overtaken scan never replaces the report, and a scan
// can never publish after a clean-up started (the clean-up cancels it). After the scanner, the scan lists the local
// snapshots and asks the privileged helper for system junk, which joins the report in its categories; without the
// helper the report holds the user's junk alone. A clean-up hands the system items to the helper after the user's.

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <unistd.h>

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "BuildInfo.h"
#include "cleanup/CleanupContext.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/RemovedPaths.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "developer/DeveloperCleanup.h"
#include "junk/JunkLocations.h"
#include "junk/JunkScanner.h"
#include "junk/RunningApplications.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/AppStoreHelper.h"

namespace vellumin {

using namespace corvand;

namespace {

// Adds sizes without wrapping. A negative value counts as an overflow, and a sum that reaches the
// maximum stays there: the maximum less 5, plus 10, gives the maximum, and so does every later
// addition.
int64_t saturatingAdd(int64_t sum, int64_t value) noexcept {
    if (value < 0)
        return std::numeric_limits<int64_t>::max();
    int64_t result = 0;
    return __builtin_add_overflow(sum, value, &result) ? std::numeric_limits<int64_t>::max() : result;
}

// Gives 0 for an empty list. One item with a negative size is enough to pin the total at the
// maximum, wherever it stands in the list.
int64_t sumOf(const std::vector<JunkItem>& items) {
    int64_t sum = 0;
    for (const auto& item : items)
        sum = saturatingAdd(sum, item.bytes);
    return sum;
}

std::vector<std::string> pathsOf(const std::vector<JunkItem>& items) {
    std::vector<std::string> paths;
    for (const auto& item : items)
        paths.push_back(item.path);
    return paths;
}

// The junk rule goes into a local copy, not into the store's context. The scan and the deletion
// both build their context here, so an item is judged by the same rule when it is listed and when
// it is removed.
CleanupContext junkContext(const AppStore& store) {
    CleanupContext context = store.cleanupContext();
    JunkScanner::installJunkRule(context);
    return context;
}

// "1 item changed since the scan and 2 items belong to apps opened since the scan. They’re updated in the list and
// not selected.", or nothing when nothing was held.
std::optional<std::string> heldNote(const JunkPreflight& preflight) {
    std::vector<std::string> parts;
    if (!preflight.changed.empty())
        parts.push_back(itemCount(static_cast<int64_t>(preflight.changed.size()), "item") + " changed since the scan");
    if (!preflight.inUse.empty()) {
        // itemCount words only the noun, so the verb has to be chosen here from the same count: "1
        // item belongs to an app", "2 items belong to apps".
        const auto count = static_cast<int64_t>(preflight.inUse.size());
        parts.push_back(itemCount(count, "item") + (count == 1 ? " belongs to an app" : " belong to apps") +
                        " opened since the scan");
    }
    if (parts.empty())
        return std::nullopt;
    std::string note = parts[0];
    if (parts.size() > 1)
        note += " and " + parts[1];
    return note + ". They\u2019re updated in the list and not selected.";
}

// The ready items by how they leave the disk.
struct CleanPlan {
    // Only toTrash and system are read again after the alert, for the closing line and for the
    // helper's requests. What the user's own run deletes comes from the preflight's targets, not
    // from these lists.
    std::vector<JunkItem> removable, toTrash, deletedUsers, alreadyTrashed, system;
};

// Items of a category the table does not know go into no list, and neither do items whose removal
// kind matches no branch, such as review-only ones.
CleanPlan planOf(const std::vector<JunkItem>& ready) {
    CleanPlan plan;
    for (const auto& item : ready) {
        const JunkCategory* row = JunkScanner::category(item.category);
        if (!row)
            continue;
        // There is deliberate overlap here: a system item lands in this list, which sends it to
        // the helper, and also in one of the lists below, which words the alert. A deleted user
        // archive removed by the helper is therefore in both system and deletedUsers, so the lists
        // must not be added up.
        if (row->removal == JunkRemoval::system)
            plan.system.push_back(item);
        // These two categories are matched by name before the removal kind is looked at, because
        // the alert has to call them permanently deleted, whatever kind their table row carries.
        if (item.category == "trash")
            plan.alreadyTrashed.push_back(item);
        else if (item.category == "deleted-users")
            plan.deletedUsers.push_back(item);
        else if (row->removal == JunkRemoval::remove || row->removal == JunkRemoval::system)
            plan.removable.push_back(item);
        else if (row->removal == JunkRemoval::trash)
            plan.toTrash.push_back(item);
    }
    return plan;
}

// The name an item shows in the list: its owner, else its file name.
std::string displayName(const JunkItem& item) { return item.owner.value_or(item.name); }

// The ready items that a running application uses now (its cache, a file held open or mapped), as the list names
// them: the user ticked them anyway, and the confirmation says which they are.
std::vector<std::string> inUseNames(const std::vector<JunkItem>& ready, const std::unordered_set<std::string>& running,
                                    const HeldFiles& held) {
    // The flag an item already carries is enough to name it; only without it are the running ids
    // and the held files consulted.
    std::vector<std::string> names;
    for (const auto& item : ready)
        if (item.inUse || JunkScanner::isInUse(item, running, held))
            names.push_back("\u201C" + displayName(item) + "\u201D");
    return names;
}

// The total is handed in, summed once over the ready items. Summing the plan's lists instead would
// count each system item twice. Each list gets a line only when it holds something.
QMessageBox* junkAlert(const CleanPlan& plan, int64_t total, const std::vector<std::string>& inUse,
                       const std::optional<std::string>& note) {
    std::vector<std::string> lines;
    if (!plan.removable.empty())
        lines.push_back("\u2022 " + formatBytes(sumOf(plan.removable)) +
                        " of caches, logs and developer files will be removed. Apps recreate them as needed.");
    if (!plan.toTrash.empty())
        lines.push_back("\u2022 " + itemCount(static_cast<int64_t>(plan.toTrash.size()), "item") + " (" +
                        formatBytes(sumOf(plan.toTrash)) + ") will move to the Trash.");
    if (!plan.deletedUsers.empty())
        lines.push_back("\u2022 " + itemCount(static_cast<int64_t>(plan.deletedUsers.size()), "deleted user archive") +
                        " (" + formatBytes(sumOf(plan.deletedUsers)) +
                        ") will be permanently deleted. The files of those accounts can\u2019t be recovered.");
    if (!plan.alreadyTrashed.empty())
        lines.push_back("\u2022 " + itemCount(static_cast<int64_t>(plan.alreadyTrashed.size()), "item") +
                        " already in the Trash (" + formatBytes(sumOf(plan.alreadyTrashed)) +
                        ") will be permanently deleted.");
    if (!inUse.empty()) {
        std::string names;
        for (size_t i = 0; i < inUse.size(); ++i)
            names += (i ? ", " : "") + inUse[i];
        lines.push_back("\u2022 In use by a running app: " + names +
                        ". Space an app still holds is freed only when it quits.");
    }
    // The held items are not part of the plan or the total; this line tells the user why the
    // amount may be smaller than what was ticked.
    if (note)
        lines.push_back("\u2022 Not included: " + *note);
    std::string info;
    for (size_t i = 0; i < lines.size(); ++i)
        info += (i ? "\n" : "") + lines[i];
    info += "\n\nQuit apps you\u2019re cleaning first for the best result.";
    // Caches and logs do not make the alert a permanent one, since its text says they are
    // recreated. One deleted user archive or one item already in the Trash does.
    const bool permanent = !plan.deletedUsers.empty() || !plan.alreadyTrashed.empty();
    return confirmationAlert(permanent,
                             "Clean " + formatBytes(total) + "?", info, QStringLiteral("Clean"));
}

} // namespace

// ---- Running applications

std::unordered_set<std::string> AppStore::runningApplicationIds() {
    // The reader set on the store takes precedence over the real process listing when there is
    // one.
    if (!runningCache_) {
        std::unordered_set<std::string> ids =
            runningApplications_ ? runningApplications_() : RunningApplications::current();
        // The application leaves itself out, under its identifier and its plain name; otherwise it
        // would count as a running app that uses its own junk.
        std::string own = build::kBundleIdentifier;
        // The parameter is an unsigned char because std::tolower is undefined for negative values,
        // which a plain char can hold.
        std::transform(own.begin(), own.end(), own.begin(), [](unsigned char c) { return std::tolower(c); });
        ids.erase(own);
        ids.erase("vellumin");
        ids.erase("");
        runningCache_ = std::move(ids);
        // One reading serves everything asked during this turn of the event loop.
        QTimer::singleShot(0, this, [this] { runningCache_.reset(); });
    }
    // Returns a copy, so callers can carry the set into later callbacks and pool jobs after the
    // timer has cleared the cache.
    return *runningCache_;
}

corvand::HeldFiles AppStore::heldFiles(const std::shared_ptr<const ProcessTable>& table) {
    // Takes a new reading on each call, unlike the running ids above, and works from its argument
    // alone, so pool jobs can call it. Without a table it reads the system's own process table, in
    // both cases for the effective user.
    const auto uid = static_cast<unsigned>(::geteuid());
    return table ? HeldFiles::read(*table, uid) : HeldFiles::read(ProcProcessTable(), uid);
}

// ---- The junk scan and its selection

void AppStore::scanJunk() {
    if (*junkBusy || *junkCleaning)
        return;
    // Caches and logs come from the cache and state homes, the Trash from the data home's.
    tellPassedOverPlaces({"XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"});
    fullDiskAccess.set(fullDiskAccessCheck_());
    // The old control is cancelled before it is replaced. Callbacks of an earlier scan then fail
    // both tests they make: their control is no longer the store's, and it is cancelled.
    junkControl->cancel();
    junkControl = makeScanControl();
    // This copy identifies the scan. Each callback below carries it and compares it with
    // junkControl to learn whether the scan is still the current one.
    const ScanControlPtr control = junkControl;
    JunkScanner::ScanOptions options;
    options.running = runningApplicationIds();
    options.processes = processTable_;
    options.appNames = knownAppNames();
    // Reads the access state set a few lines above, so that check has to run before the options
    // are filled.
    options.includeContainers = *fullDiskAccess == FullDiskAccessStatus::available;
    // Built here on the GUI thread and copied into the job, so the scanner never has to read the
    // store from the pool.
    const CleanupContext context = junkContext(*this);
    junkBusy.set(true);
    // The count has to return to zero before the job starts, because the progress callback drops
    // counts lower than the one shown. If the last scan ended at 9000, a first report of 120 would
    // otherwise be ignored.
    junkProgress.set({0, 0, 0, "Listing locations"});
    auto progress = std::make_shared<Coalescer<JunkProgress>>(this, [this, control](JunkProgress p) {
        // Keeps the shown count from running backwards: a report of 500 arriving after 800 is
        // dropped.
        if (control != junkControl || control->cancelled() || p.checked < junkProgress->checked)
            return;
        junkProgress.set(std::move(p));
    });
    // A scan held in a share that stopped answering is ended from here: its late answer finds its control cancelled.
    auto watch = std::make_shared<QPointer<JobWatch>>(watchJob(control, [this, control] {
        if (control != junkControl) return;
        // Read before the cancel below, so it can only tell of a stop that was asked for earlier.
        // In that case the watch ends the scan without a notice.
        const bool stopped = control->cancelAsked(); // the user stopped it: said by the screen already
        control->cancel();
        junkBusy.set(false);
        if (!stopped) notify(endedJobText("Deep Clean\u2019s scan"), false);
    }));
    runDetached(
        this,
        [context, options, control, progress] {
            return JunkScanner::scan(context, options, *control,
                                     [progress](const JunkProgress& p) { progress->post(p); });
        },
        [this, control, watch](Outcome<JunkReport> outcome) {
            // The watch is told first, ahead of every return below, so a stopped or overtaken scan
            // also counts as answered.
            jobAnswered(*watch);
            // The busy flag is left alone here: stopJunkScan and the watch clear it themselves,
            // and after an overtaking scan it belongs to that newer scan.
            if (control != junkControl || control->cancelled() || *junkCleaning)
                return; // stopped, overtaken, or a clean-up began: never publish over it
            if (!outcome.ok()) {
                junkBusy.set(false);
                return;
            }
            // A good answer does not end the scan yet. junkBusy stays set until addSystemJunk has
            // gone through its last step.
            addSystemJunk(std::move(*outcome.value), control);
        });
}

void AppStore::addSystemJunk(JunkReport report, ScanControlPtr control) {
    // Shared, because the report has to pass through three nested callbacks that are stored as
    // copyable functions; each copies the pointer, not the report.
    auto scanned = std::make_shared<JunkReport>(std::move(report));
    // The registration is read first: a registered helper lists the snapshots, which the user may not be allowed to.
    refreshHelperStatus([this, control, scanned] {
        vellumin::listLocalSnapshots(*this, [this, control, scanned](std::vector<std::string> names) {
            localSnapshots.set(std::move(names));
            fetchSystemJunk(*this, [this, control, scanned](std::vector<SystemItem> items) {
                // Tested again, since each step before this one answered later and the user may
                // have stopped the scan meanwhile, or started another scan or a clean-up.
                if (control != junkControl || control->cancelled() || *junkCleaning)
                    return;
                junkBusy.set(false);
                // The notes are gathered before publishJunk, because the report is moved out of
                // the shared pointer there and its notes must not be read afterwards.
                std::string passedOver;
                for (const std::string& note : scanned->notes) appendSentence(passedOver, note);
                publishJunk(std::move(*scanned), systemJunkItems(items));
                if (!passedOver.empty()) notify(passedOver, false);
            });
        });
    });
}

void AppStore::stopJunkScan() {
    // The cancelled control stays in place, which is enough for the pending callbacks to drop
    // their results. The flag is cleared at once rather than when the job ends, so a new scan can
    // start straight away with its own control.
    junkControl->cancel();
    junkBusy.set(false);
}

// Replaces the report while keeping the user's choices by path. A path the old report already had
// follows the old selection, so an item the user unticked stays unticked even if its default is
// on; only a new path takes the default.
void AppStore::publishJunk(JunkReport report, const std::vector<JunkItem>& systemItems) {
    std::map<std::string, JunkItem> previous;
    if (*junk)
        for (const auto& item : (*junk)->items())
            previous.emplace(item.path, item); // the first of equal paths counts
    const std::set<std::string> previousSelection = *junkSelection;
    JunkReport merged = report.merging(systemItems);
    std::set<std::string> selected;
    for (const auto& item : merged.items()) {
        const JunkCategory* row = JunkScanner::category(item.category);
        // Skipped before both rules below, so a review-only item is never selected here, neither
        // by an old tick nor by its default.
        if (row && row->removal == JunkRemoval::reviewOnly)
            continue;
        if (auto before = previous.find(item.path); before != previous.end()) {
            // An old tick is lost only when the item has come into use since the last report. Free
            // before and in use now drops it; in use both times keeps it, because the user ticked
            // it knowing that; no longer in use keeps it too.
            if (previousSelection.contains(item.path) && (!item.inUse || before->second.inUse))
                selected.insert(item.path);
        } else if (item.selectedByDefault) {
            selected.insert(item.path);
        }
    }
    junk.set(std::move(merged));
    junkSelection.set(std::move(selected));
}

void AppStore::toggleJunk(const JunkItem& item) {
    const JunkCategory* row = JunkScanner::category(item.category);
    if (row && row->removal == JunkRemoval::reviewOnly)
        return;
    std::set<std::string> selection = *junkSelection;
    // erase returns how many entries it removed: 1 means the path was ticked and is now off, 0
    // means it was not, so it is added.
    if (!selection.erase(item.path))
        selection.insert(item.path);
    junkSelection.set(std::move(selection));
}

// Changes a copy and publishes it once, so a group of 200 items causes one selection change, not
// 200. Ticks outside the group are kept. Review-only items are not filtered here; cleanJunk leaves
// them out.
void AppStore::setJunkGroup(const JunkGroup& group, bool selected) {
    std::set<std::string> selection = *junkSelection;
    for (const auto& item : group.items) {
        if (selected)
            selection.insert(item.path);
        else
            selection.erase(item.path);
    }
    junkSelection.set(std::move(selection));
}

// Walks the report, not the selection, so the items come in list order and a ticked path that is
// no longer listed yields nothing.
std::vector<JunkItem> AppStore::selectedJunk() const {
    std::vector<JunkItem> items;
    if (!*junk)
        return items;
    for (const auto& item : (*junk)->items())
        if (junkSelection->contains(item.path))
            items.push_back(item);
    return items;
}

int64_t AppStore::selectedJunkBytes() const { return sumOf(selectedJunk()); }

// Measures the items again on a pool thread, updates their entries in the report and unticks them
// all. A caller that wants them ticked has to select them again in done, as the end of a clean-up
// does.
void AppStore::refreshJunk(std::vector<JunkItem> items, std::unordered_set<std::string> running,
                           std::function<void()> done) {
    // With nothing to measure, done runs inside this call; otherwise it runs later. Callers must
    // be ready for both.
    if (items.empty()) {
        done();
        return;
    }
    runDetached(
        this,
        [items, running, table = processTable_] {
            const HeldFiles held = heldFiles(table);
            std::vector<JunkItem> fresh;
            // An item for which refreshed returns nothing gets no new entry. The control is a new
            // one for each item, so cancelling the junk scan does not cut this work short.
            for (const auto& item : items)
                if (auto again = JunkScanner::refreshed(item, running, held, *makeScanControl()))
                    fresh.push_back(std::move(*again));
            return fresh;
        },
        [this, items, done](Outcome<std::vector<JunkItem>> fresh) {
            // When the job failed, an empty list is passed as the replacements; the selection
            // below is still cleaned and done still runs, so the clean-up waiting on it can
            // finish.
            if (*junk)
                junk.set((*junk)->updating(RemovedPaths(pathsOf(items)), fresh.ok() ? *fresh.value
                                                                                     : std::vector<JunkItem>{}));
            // Read now and not before the job, so ticks the user changed while it ran are kept.
            std::set<std::string> selection = *junkSelection;
            for (const auto& item : items)
                selection.erase(item.path);
            junkSelection.set(std::move(selection));
            done();
        });
}

// ---- Cleaning

void AppStore::cleanJunk() {
    std::vector<JunkItem> selected = selectedJunk();
    // Review-only items are shown, never cleaned, whatever the selection holds.
    std::erase_if(selected, [](const JunkItem& item) {
        const JunkCategory* row = JunkScanner::category(item.category);
        return row && row->removal == JunkRemoval::reviewOnly;
    });
    // Everything that can refuse is tested before the token is taken, so a refusal has nothing to
    // give back.
    if (selected.empty() || *junkCleaning || *junkBusy || cleanupBusy())
        return;
    const std::optional<std::string> token = beginCleanup();
    if (!token)
        return;
    junkControl->cancel(); // a scan started before this clean-up never publishes after it
    // From here on scans refuse to start and a late one does not publish. Every way out of
    // runJunkCleanup has to reach finish, which clears this flag and returns the token.
    junkCleaning.set(true);
    // The running ids are read once and passed along, so the preflight and both refreshes of this
    // run judge items against the same set of apps.
    runJunkCleanup(*token, std::move(selected), runningApplicationIds());
}

void AppStore::runJunkCleanup(std::string token, std::vector<JunkItem> selected,
                              std::unordered_set<std::string> running) {
    // The common exit of the run: it is called once on each path, and after it nothing of the run
    // may touch the disk, because the token is given back. An empty line ends the run without a
    // notice.
    auto finish = [this, token](const std::string& line, bool transient) {
        if (!line.empty())
            notify(line, transient);
        junkCleaning.set(false);
        endCleanup(token);
    };
    runDetached(
        this,
        [selected, running, table = processTable_] {
            const HeldFiles held = heldFiles(table);
            JunkPreflight preflight = JunkScanner::preflight(selected, running, held);
            std::vector<std::string> inUse = inUseNames(preflight.ready, running, held);
            return std::make_pair(std::move(preflight), std::move(inUse));
        },
        [this, running, finish](Outcome<std::pair<JunkPreflight, std::vector<std::string>>> checked) {
            if (!checked.ok()) {
                finish("Nothing was cleaned: the selection couldn\u2019t be checked.", false);
                return;
            }
            auto preflight = std::make_shared<JunkPreflight>(std::move(checked.value->first));
            const std::vector<std::string> inUse = std::move(checked.value->second);
            // The list is brought up to date before the alert opens: vanished items leave it, then
            // held ones are measured again and unticked. What the user sees behind the question
            // therefore agrees with it.
            forgetRemoved(pathsOf(preflight->gone));
            refreshJunk(preflight->held(), running, [this, preflight, inUse, running, finish] {
                const std::optional<std::string> note = heldNote(*preflight);
                // If three items were ticked and all three are gone, there is no note and the
                // short message is used. If two are gone and one has changed, the note explains
                // why nothing was cleaned.
                if (preflight->ready.empty()) {
                    if (note)
                        finish("Nothing was cleaned: " + *note, false);
                    else
                        finish("Everything selected was already gone. The list is up to date.", true);
                    return;
                }
                const CleanPlan plan = planOf(preflight->ready);
                presentNativeAlert(junkAlert(plan, sumOf(preflight->ready), inUse, note), [=, this](int response) {
                    // Any other answer cancels, with nothing deleted. The note is still shown when
                    // there is one, because the held items were already changed in the list.
                    if (response != DialogResponse::firstButton) {
                        finish(note ? *note : std::string(), false);
                        return;
                    }
                    const std::string journal = newRunJournal("junk-");
                    const CleanupContext context = junkContext(*this);
                    runDetached(
                        this,
                        [targets = preflight->targets, journal, context, write = removalJournalWriter_,
                         table = processTable_] {
                            RemovalEngine::RunOptions options;
                            options.writeJournal = write;
                            // A deleted item whose files a process still holds open or mapped has freed nothing
                            // yet: its blocks stay taken until that process lets go. The journal records it so, and
                            // the banner says the same. What was held before the run is asked again at the moment
                            // of each deletion; what nothing held is not read again per item.
                            const HeldFiles before = heldFiles(table);
                            // The references are sound because both objects outlive the perform
                            // call below. An item held before the run but released by the time it
                            // is deleted gives false, so its bytes count as freed.
                            options.stillHeld = [&before, &table](const std::string& path) {
                                return before.holdsAtOrBelow(path) && heldFiles(table).holdsAtOrBelow(path);
                            };
                            RemovalReport report =
                                RemovalEngine::perform(targets, journal, context, *makeScanControl(), options);
                            // Only the paths of the held deletions travel back to the GUI thread,
                            // where they decide which sum each item's bytes join.
                            std::set<std::string> stillHeld;
                            for (const RemovalOutcome& one : report.outcomes)
                                if (one.stillHeld)
                                    stillHeld.insert(one.target.path);
                            return std::make_pair(std::move(report), std::move(stillHeld));
                        },
                        [=, this](Outcome<std::pair<RemovalReport, std::set<std::string>>> outcome) {
                            if (!outcome.ok()) {
                                finish("Cleaning didn\u2019t start because its record couldn\u2019t be saved. Nothing "
                                       "was changed.",
                                       false);
                                return;
                            }
                            auto report = std::make_shared<RemovalReport>(std::move(outcome.value->first));
                            const std::set<std::string> stillHeld = std::move(outcome.value->second);
                            // The system items go to the helper after the user's items, unless the user's run lost
                            // its record on the way: then nothing more is attempted.
                            auto settle = [=, this](SystemJunkRemoval system) {
                                refreshRecoveryRecords(false);
                                // The interruption comes first, then the helper's failures, then
                                // the user's own items, so what concerns the whole run leads the
                                // list the closing line is made from.
                                std::vector<std::string> problems;
                                if (report->interruption)
                                    problems.push_back(*report->interruption);
                                problems.insert(problems.end(), system.failures.begin(), system.failures.end());
                                std::vector<std::string> removed = report->removedPaths();
                                removed.insert(removed.end(), system.cleaned.begin(), system.cleaned.end());
                                // Items the run never reached have no outcome. They are therefore
                                // not leftovers: they are not measured again and keep their place
                                // and their tick in the list.
                                std::set<std::string> attempted;
                                int64_t freed = system.freed, held = 0;
                                for (const RemovalOutcome& one : report->outcomes) {
                                    attempted.insert(one.target.path);
                                    if (!one.result.succeeded())
                                        problems.push_back(one.target.name + ": " + one.result.text);
                                    else if (one.result.kind == RemovalResult::Kind::deleted) {
                                        // The reference picks the sum to add to. Deletions of 100,
                                        // 40 and 10 MB with the second still held give 110 MB
                                        // freed and 40 MB held. Items moved to the Trash reach
                                        // neither sum, as their space is still taken.
                                        int64_t& sum = stillHeld.contains(one.target.path) ? held : freed;
                                        sum = saturatingAdd(sum, one.removedBytes);
                                    }
                                }
                                forgetRemoved(removed);
                                const std::set<std::string> removedSet(removed.begin(), removed.end());
                                std::vector<JunkItem> leftover;
                                for (const auto& item : preflight->ready)
                                    if (attempted.contains(item.path) && !removedSet.contains(item.path))
                                        leftover.push_back(item);
                                int64_t trashed = 0;
                                // The Trash amount uses the sizes from the list, and only for
                                // items that really left their place.
                                for (const auto& item : plan.toTrash)
                                    if (removedSet.contains(item.path))
                                        trashed = saturatingAdd(trashed, item.bytes);
                                // One removed item is enough to count as a clean-up, even when
                                // others failed.
                                if (!removed.empty()) {
                                    const double now = static_cast<double>(std::time(nullptr));
                                    lastCleanup.set(now);
                                    preferences_->set(PreferenceDate{now}, PreferenceKey::lastSuccessfulCleanup);
                                }
                                // Saved here because refreshJunk unticks the leftovers, and after
                                // forgetRemoved so that it starts from the updated store.
                                const std::set<std::string> saved = *junkSelection;
                                refreshJunk(leftover, running, [=, this] {
                                    // Leftover items stay selected once they are listed again, re-measured.
                                    std::set<std::string> selection;
                                    // Only paths still in the report are ticked again, so a
                                    // leftover that vanished in the meantime does not linger in
                                    // the selection.
                                    if (*junk)
                                        for (const auto& item : (*junk)->items())
                                            if (saved.contains(item.path))
                                                selection.insert(item.path);
                                    junkSelection.set(std::move(selection));
                                    // Without freed bytes the line counts items instead: three
                                    // items that only moved to the Trash give "Cleaned 3 items."
                                    // followed by the Trash amount.
                                    std::string line =
                                        freed > 0 ? "Freed " + formatBytes(freed) + "."
                                                  : "Cleaned " +
                                                        itemCount(static_cast<int64_t>(removed.size()), "item") + ".";
                                    if (trashed > 0)
                                        line += " " + formatBytes(trashed) + " is in the Trash until you empty it.";
                                    if (held > 0)
                                        line += " " + formatBytes(held) + " is freed when the apps using it quit.";
                                    if (!problems.empty()) {
                                        line += " " + std::to_string(problems.size()) + " cleanup problems: ";
                                        line += sentenceList(problems, 3);
                                    }
                                    if (note)
                                        line += " Left alone: " + *note;
                                    // The notice may pass by itself only when there is neither a
                                    // problem nor a note for the user to read.
                                    finish(line, problems.empty() && !note);
                                });
                            };
                            // Both cases skip the helper but still go through settle, so the list,
                            // the records and the token are handled in the same way. After an
                            // interruption each system item is reported as a failure, so none is
                            // dropped silently.
                            if (report->interruption || plan.system.empty()) {
                                SystemJunkRemoval none;
                                if (report->interruption)
                                    for (const auto& item : plan.system)
                                        none.failures.push_back(item.name +
                                                                ": not attempted after a recovery-record failure");
                                settle(std::move(none));
                                return;
                            }
                            // Device and inode go along with the path, so each request names the
                            // file that was listed and not merely whatever stands at that path
                            // now.
                            std::vector<PrivilegedRequest> requests;
                            for (const auto& item : plan.system)
                                requests.push_back({item.path, item.stamp.device, item.stamp.inode});
                            // The token is still held during the helper's work, as
                            // removeSystemJunk requires; finish returns it only after settle has
                            // refreshed the list.
                            removeSystemJunk(*this, std::move(requests), settle);
                        });
                });
            });
        });
}

// ---- Developer clean-up candidates after a disk scan

void AppStore::findDeveloperHits(const std::string& generation) {
    if (!*scan)
        return;
    const ScanResult& shown = **scan;
    // The job gets its own copies of what it needs and reads nothing from the store while it
    // works; it shares the disk scan's control.
    runOn(
        *analysisWorker_, this,
        [tree = shown.tree, root = shown.root, places = places_, control = scanControl] {
            return DeveloperCleanup::find(tree, root, places, *control);
        },
        [this, generation](Outcome<std::vector<PresetHit>> hits) {
            // If the scan of one generation is searched while the user starts another, the late
            // answer carries the old generation and is dropped, without touching the newer scan's
            // candidates or finishing its job.
            if (generation != scanGeneration || !*scan)
                return; // a newer scan or a discard took over
            // A failed search leaves an empty list instead of the previous scan's candidates, and
            // the scan job is finished all the same.
            developerHits.set(hits.ok() ? std::move(*hits.value) : std::vector<PresetHit>{});
            finishScanJob(**scan, generation);
        });
}

} // namespace vellumin
