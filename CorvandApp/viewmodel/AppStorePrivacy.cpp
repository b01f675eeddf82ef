// The store's browser privacy actions: listing the history and cookie files of the user's browsers, and clearing the
// ticked ones.
//
// Loads run on the shared pool without a busy flag; each takes a new generation and only the newest publishes, so a
// slow load started before a clearing run (or before another load) never puts back what is already gone. Clearing
// takes the action token, refuses while a browser of the ticked items runs (before the alert and again after it,
// because the user may start one meanwhile), and moves the files to the Trash through the removal engine under a
// "trash-" journal. A database moves only together with its "-journal", "-wal" and "-shm" siblings as the scan saw
// them (PrivacyScanner::checkedTargets); the engine compares every stamp once more as it moves each file.

#include <QMessageBox>

#include "cleanup/CleanupContext.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/RemovalEngine.h"
#include "common/Format.h"
#include "concurrency/GuiHop.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr const char* kBrowserOpened = "A browser was opened. Quit it and try again.";
constexpr const char* kClearingNotStarted =
    "Clearing didn’t start because its record couldn’t be saved. Nothing was changed.";
constexpr const char* kNotCleared = " files couldn’t be cleared. Make sure the browser is quit and try again.";
constexpr const char* kCleared = "Cleared. The files are in the Trash if you need them back.";

std::string quitFirst(const std::vector<std::string>& browsers) {
    std::string names;
    for (size_t i = 0; i < browsers.size(); ++i) names += (i ? " and " : "") + browsers[i];
    return "Quit " + names + " first. Browsers rewrite these files while open.";
}

std::string lowerKind(PrivacyItem::Kind kind) {
    std::string text(rawValue(kind));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

QMessageBox* clearAlert(const std::vector<PrivacyItem>& selected) {
    const int64_t count = static_cast<int64_t>(selected.size());
    std::string info;
    bool cookies = false;
    for (size_t i = 0; i < selected.size(); ++i) {
        const PrivacyItem& item = selected[i];
        info += (i ? "\n" : "") + std::string("• ") + item.browser + " (" + item.profile + "): " + lowerKind(item.kind);
        cookies = cookies || item.kind == PrivacyItem::Kind::cookies;
    }
    if (cookies) info += "\n\nClearing cookies signs you out of websites.";
    info += "\n\nBookmarks, passwords and autofill aren’t affected. The files move to the Trash.";
    const std::string text = "Clear " + formatInteger(count) + (count == 1 ? " item?" : " items?");
    return confirmationAlert(true, text, info, QStringLiteral("Clear"));
}

// What a clearing run did: the engine's report and the files left out before it started.
struct ClearingRun {
    RemovalReport report;
    size_t leftOut = 0;
};

} // namespace

bool AppStore::isRunning(const std::string& browserIdentifier) {
    const BrowserRow* row = PrivacyScanner::browserIdentified(browserIdentifier);
    return row && PrivacyScanner::runs(*row, runningApplicationIds());
}

void AppStore::loadPrivacyItems() {
    privacyGeneration = newUuid();
    runDetached(
        this,
        [scan = privacyScanner_, places = places_] {
            std::vector<std::string> notes;
            std::vector<PrivacyItem> items = scan(places, &notes);
            return std::make_pair(std::move(items), std::move(notes));
        },
        [this, generation = privacyGeneration](
            Outcome<std::pair<std::vector<PrivacyItem>, std::vector<std::string>>> outcome) {
            if (privacyGeneration != generation || !outcome.ok()) return;
            std::set<std::string> kept;
            for (const PrivacyItem& item : outcome.value->first)
                if (const std::string id = item.id(); privacySelection->count(id)) kept.insert(id);
            privacyItems.set(std::move(outcome.value->first));
            privacySelection.set(std::move(kept));
            // A browser whose folder is on a share that does not answer was passed over: said once, by its share.
            std::string said;
            for (const std::string& note : outcome.value->second) appendSentence(said, note);
            if (!said.empty()) notify(said, false);
        });
}

void AppStore::clearPrivacyItems() {
    std::vector<PrivacyItem> selected;
    if (*privacyItems)
        for (const PrivacyItem& item : **privacyItems)
            if (privacySelection->count(item.id())) selected.push_back(item);
    if (selected.empty() || cleanupBusy()) return;
    if (const auto running = PrivacyScanner::runningBrowsers(selected, runningApplicationIds()); !running.empty()) {
        notify(quitFirst(running), false);
        return;
    }
    const std::optional<std::string> token = beginCleanup();
    if (!token) return;
    presentNativeAlert(clearAlert(selected), [this, token = *token, selected](int response) {
        if (response != DialogResponse::firstButton) {
            endCleanup(token);
            return;
        }
        runningCache_.reset(); // a browser may have started while the alert was open
        if (!PrivacyScanner::runningBrowsers(selected, runningApplicationIds()).empty()) {
            notify(kBrowserOpened, false);
            endCleanup(token);
            return;
        }
        runPrivacyClearing(token, selected);
    });
}

void AppStore::runPrivacyClearing(const std::string& token, std::vector<PrivacyItem> selected) {
    privacyGeneration = newUuid();
    const std::string journal = newRunJournal("trash-");
    const CleanupContext context = cleanupContext();
    runDetached(
        this,
        [selected = std::move(selected), journal, context, write = removalJournalWriter_] {
            PrivacyTargets checked = PrivacyScanner::checkedTargets(selected);
            ClearingRun run;
            run.leftOut = checked.leftOut.size();
            if (checked.targets.empty()) return run;
            RemovalEngine::RunOptions options;
            options.writeJournal = write;
            // Throws when the journal cannot be written first; then nothing was touched.
            run.report = RemovalEngine::perform(checked.targets, journal, context, *makeScanControl(), options);
            return run;
        },
        [this, token](Outcome<ClearingRun> outcome) {
            if (!outcome.ok()) {
                notify(kClearingNotStarted, false);
                endCleanup(token);
                return;
            }
            const RemovalReport& report = outcome.value->report;
            size_t failures = outcome.value->leftOut;
            for (const RemovalOutcome& item : report.outcomes)
                if (!item.result.succeeded()) ++failures;
            privacySelection.set({});
            // The cleared files leave the cleanup queue and the other reports; the privacy list is listed again.
            forgetRemoved(report.removedPaths());
            loadPrivacyItems();
            if (report.interruption)
                notify(*report.interruption, false);
            else if (failures > 0)
                notify(std::to_string(failures) + kNotCleared, false);
            else
                notify(kCleared, true);
            endCleanup(token); // also lists the recovery records again
        });
}

} // namespace vellumin
