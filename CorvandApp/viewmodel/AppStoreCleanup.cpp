// The cleanup queue of the store: the action token, staging, the check and confirmation before a cleanup, the run
// through the removal engine, recorded single actions and the recovery records.
//
// The road of a queue cleanup. Staging judges every candidate once (safety rules, identity stamp, keepers, volume
// roots) and keeps the queue as a list of outermost paths. "Move to Trash…" first reads every stamp again: a vanished
// item is forgotten everywhere, a changed one is shown again with its new stamp and the user must confirm again, an
// item that cannot be read at all stops the cleanup with a message and stays listed. Then the token is taken, every
// item becomes a reviewed removal target off the GUI thread, the user confirms in a window-modal alert, and the engine
// journals and moves the items one by one. What the engine measured as removed is what the status line reports and
// what the shown scan loses (through forgetRemoved); the queued sizes are only the estimate shown before.
//
// Only ENOENT and ENOTDIR mean "gone": any other failure to read an item (a folder above it became unreadable, an
// I/O error) says nothing about whether the item still exists, so it is reported and the item is kept everywhere.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QThreadPool>

#include "cleanup/ActionJournal.h"
#include "cleanup/CleanupContext.h"
#include "cleanup/CleanupValidation.h"
#include "scan/MountTable.h"
#include "cleanup/DirectoryReview.h"
#include "cleanup/ItemSize.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/ProtectedPlaces.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/RemovalTarget.h"
#include "cleanup/RemovedPaths.h"
#include "cleanup/SafetyPolicy.h"
#include "common/Format.h"
#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "concurrency/BatchOnWindow.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/GuiHop.h"
#include "concurrency/ProgressingCall.h"
#include "filelists/FileLists.h"
#include "junk/JunkLocations.h"
#include "kit/TextHelpers.h"
#include "records/DurableRecord.h"
#include "viewmodel/AppStore.h"
#include "viewmodel/QueueIdentity.h"

namespace vellumin {

using namespace corvand;

// What staging learnt of one item on disk: staged with its stamp and warnings, gone, or refused (`alone` is the
// message for the item by itself, `why` its reason, `shared` the reason as said of several items).
struct StagingCheck {
    enum class Verdict { staged, gone, refused } verdict = Verdict::refused;
    std::string path; // normalised
    std::string raw;  // as the caller gave it, the key of its expected stamp and group
    int64_t bytes = 0;
    FileStamp stamp;
    std::vector<std::string> warnings;
    std::vector<FolderIdentity> within; // the folders holding a staged item (QueueItem::within)
    std::string alone, why, shared;
};

// The state of an item on disk: its stamp, or the errno of the failed lstat.
struct ItemPresence {
    std::optional<FileStamp> stamp;
    int error = 0;
    bool gone() const noexcept { return error == ENOENT || error == ENOTDIR; }
};

namespace {

// The context of this process with the junk rule installed, so caches, logs and Trash items may be deleted outright,
// and the protected places found once for the batch it judges. Building it reads the user's folders and looks at the
// protected places, so a staging batch builds it on its worker, from `source`; `step` is told as each place is come to.
CleanupContext junkAwareContext(const std::function<CleanupContext()>& source, const std::function<void()>& step = {}) {
    CleanupContext context = source();
    JunkScanner::installJunkRule(context);
    context.protectedPlaces = ProtectedPlaces::shared(context, true, step);
    return context;
}

// The context of a batch (junkAwareContext), made on a thread of its own and bounded by silence: a place is looked at
// after another however long they take together, and only a look that does not answer within the limit stops it.
using ContextCall = ProgressingCall<std::shared_ptr<const CleanupContext>>;
static_assert(kCallSilenceLimit > MountMap::kProbeLimit, "a place on a mount met for the first time may wait its probe");
std::shared_ptr<ContextCall> makeContext(std::function<CleanupContext()> source) {
    return std::make_shared<ContextCall>([source = std::move(source)](const CallProgress& progress) {
        return std::make_shared<const CleanupContext>(junkAwareContext(source, [progress] { progress.step(); }));
    });
}

constexpr int64_t kMatchLimit = 2000;
// Move to Trash when a drive holding queued items or their keepers does not answer the check before it.
constexpr const char* kQueueNotResponding = "A drive holding items on the list isn\u2019t responding, so nothing was "
                                            "moved. Check the drive or reconnect it, then try again.";
constexpr const char* kSelectedInExplore = "Selected in Explore";
// Every item's outcome in the journal of a run the store ended from its side before anything moved.
constexpr const char* kRunEndedText = "The cleanup was ended before this item was moved.";

// "1 item", "1,234 items".
std::string countText(size_t count) {
    return formatInteger(static_cast<int64_t>(count)) + (count == 1 ? " item" : " items");
}

// The items one staging call refused, told in one text: an item's own message when it is the only one, else how many
// were refused and each distinct reason.
class StagingRefusals {
public:
    // `alone` is the message for this item by itself; `reason` the reason shared with other items.
    void add(std::string alone, const std::string& reason) {
        if (count_++ == 0)
            first_ = std::move(alone);
        if (std::find(reasons_.begin(), reasons_.end(), reason) == reasons_.end())
            reasons_.push_back(reason);
    }
    bool empty() const noexcept { return count_ == 0; }
    std::string text() const {
        if (count_ <= 1)
            return first_;
        std::string text = countText(count_) + " can\u2019t be added.";
        for (const std::string& reason : reasons_)
            text += " " + reason;
        return text;
    }

private:
    size_t count_ = 0;
    std::string first_;
    std::vector<std::string> reasons_;
};

std::string nameOf(const std::string& path) {
    return std::string(lastPathComponent(path));
}

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}


ItemPresence presence(const std::string& path) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) == 0)
        return {FileStamp::fromStat(s), 0};
    return {std::nullopt, errno};
}

// The notice for a queued item that exists (or may) but cannot be read.
std::string unreadableText(const std::string& name, int error) {
    return name + " can\u2019t be checked (" + std::strerror(error) + "). It stays on the list; nothing was removed.";
}

// True when `path` is the root of its mount (the kernel's mount-root attribute, else a device change at the parent).
bool isVolumeRoot(const std::string& path) {
    if (path == "/")
        return true;
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
        return false;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
        return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    struct stat self {
    }, parent{};
    const std::string above(parentPath(path));
    if (::lstat(path.c_str(), &self) != 0 || ::stat(above.c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}


// What one staging batch judges, shared by the threads of its mounts: the items as the caller gave them, then the
// kept copies the extra copies among them stand for; the normalised path of each.
struct StagingInput {
    std::vector<std::pair<std::string, int64_t>> items;
    std::vector<std::string> paths; // the items', then the kept copies'
    StampsByPath expected;
    PathSet kept;
    std::shared_ptr<const CleanupContext> context;
    // The folders holding the batch's items, read once each by every mount's thread for itself: no thread waits for
    // another's reads, which may be held by a mount that does not answer.
    mutable std::mutex foldersLock;
    mutable std::map<std::thread::id, ContainingFolders> folders;

    ContainingFolders& foldersOfThisThread() const {
        const std::lock_guard lock(foldersLock);
        return folders[std::this_thread::get_id()];
    }
};

// Judges the item `index` of a staging batch: safety rules, presence, the expected stamp, keepers, volume roots; a kept
// copy only for its presence. Every step that asks the file system is here, so it runs on the thread of the item's
// mount.
StagingCheck judgeForStaging(const StagingInput& input, size_t index) {
    StagingCheck check;
    check.path = input.paths[index];
    if (index >= input.items.size()) {
        const ItemPresence found = presence(check.path);
        check.verdict = found.stamp ? StagingCheck::Verdict::staged
                        : found.gone() ? StagingCheck::Verdict::gone
                                       : StagingCheck::Verdict::refused;
        return check;
    }
    check.raw = input.items[index].first;
    check.bytes = input.items[index].second;
    const std::string name = nameOf(check.path);
    const auto refuse = [&check](std::string alone, std::string why, std::string shared) {
        check.verdict = StagingCheck::Verdict::refused;
        check.alone = std::move(alone);
        check.why = std::move(why);
        check.shared = std::move(shared);
        return check;
    };
    const std::string& path = check.path;
    if (isPathTooLongForSystem(path))
        return refuse(kPathTooLongText, kPathTooLongText, kPathTooLongText);
    const SafetyVerdict verdict = SafetyPolicy::evaluate(path, RemovalMethod::trash, *input.context);
    if (!verdict.isAllowed())
        return refuse(name + " can\u2019t be added. " + verdict.reason(), verdict.reason(), verdict.reason());
    const ItemPresence found = presence(path);
    if (found.gone()) {
        check.verdict = StagingCheck::Verdict::gone;
        return check;
    }
    if (!found.stamp) {
        const std::string why = std::string("It can\u2019t be read (") + std::strerror(found.error) + ").";
        return refuse(name + " can\u2019t be added. " + why, why, why);
    }
    if (const auto seen = input.expected.find(check.raw);
        seen != input.expected.end() && !(seen->second == *found.stamp)) {
        const std::string why = "It changed after it was found; check again first.";
        return refuse(name + " can\u2019t be added. " + why, why,
                      "They changed after they were found; check again first.");
    }
    if (AppStore::isKeeperCovered(path, input.kept)) {
        const std::string why = "A duplicate keeper is inside this target. Choose another keeper first.";
        return refuse(why, why, "A duplicate keeper is inside them. Choose another keeper first.");
    }
    if (isVolumeRoot(path)) {
        const std::string why = "A volume root cannot be staged for cleanup.";
        return refuse(why, why, why);
    }
    check.verdict = StagingCheck::Verdict::staged;
    check.stamp = *found.stamp;
    check.warnings = verdict.warnings();
    check.within = input.foldersOfThisThread().of(path);
    return check;
}

// A queued item found changed before the alert is judged again as staging judges it: a folder replaced by a link into
// the program's support folder, say, is the program's own place now. The refusals by path, each a whole text saying
// where a link leads; made on a worker.
std::unordered_map<std::string, std::string> changedItemRefusals(const std::vector<QueueItem>& changed,
                                                                 const std::function<CleanupContext()>& source,
                                                                 const CallProgress& progress) {
    std::unordered_map<std::string, std::string> refusals;
    if (changed.empty())
        return refusals;
    const CleanupContext context = junkAwareContext(source, [progress] { progress.step(); });
    for (const QueueItem& item : changed) {
        progress.step();
        const SafetyVerdict verdict = SafetyPolicy::evaluate(item.path, RemovalMethod::trash, context);
        if (verdict.isAllowed())
            continue;
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(item.path.c_str(), target.data(), target.size());
        const std::string what = length > 0 ? item.name + " was replaced by a link to " +
                                                  target.substr(0, static_cast<size_t>(length)) + ", so it was taken off the list."
                                            : item.name + " changed since it was added, so it was taken off the list.";
        refusals.emplace(item.path, what + " " + verdict.reason());
    }
    return refusals;
}

constexpr const char* kCheckDrive = " Check the drive or reconnect it, then try again.";

// The refusal of an item its mount did not judge: its drive did not answer, or no thread could start to ask it.
StagingCheck unjudged(const std::pair<std::string, int64_t>& item, CallEnd end) {
    StagingCheck check;
    check.raw = item.first;
    check.bytes = item.second;
    check.path = normalizedPath(item.first);
    check.verdict = StagingCheck::Verdict::refused;
    if (end == CallEnd::threadRefused) {
        check.alone = check.why = check.shared = corvand_thread_refused_text;
        return check;
    }
    check.why = std::string("Its drive isn\u2019t responding.") + kCheckDrive;
    check.alone = nameOf(check.path) + " can\u2019t be added. " + check.why;
    check.shared = std::string("Their drive isn\u2019t responding.") + kCheckDrive;
    return check;
}

// The notice of a check still under way that another action waits for.
constexpr const char* kStillChecking = "Wait until the items being checked are done.";

// The notice of a batch whose file system did not answer in time: nothing of it was staged.
std::string silentBatchText(const std::vector<std::pair<std::string, int64_t>>& items) {
    const std::string what = items.size() == 1 ? nameOf(normalizedPath(items.front().first)) : countText(items.size());
    return what + " can\u2019t be added. " +
           (items.size() == 1 ? "Its drive isn\u2019t responding." : "Their drive isn\u2019t responding.") + kCheckDrive;
}

// The scan's review of `folder` describes the folders above an item removed since the scan as they were before the
// removal: taking the entry out changed their times, not their identity. Their stamps are read again (same device and
// inode only), so the review matches the disk; everything else stays as scanned and is compared as usual.
void refreshAboveRemovals(DirectoryReview& review, const std::string& folder, const std::set<std::string>& excluded,
                          const CallProgress& progress) {
    for (const std::string& removed : excluded) {
        if (removed == folder || !coversPath(folder, removed))
            continue;
        for (std::string up(parentPath(removed));; up = std::string(parentPath(up))) {
            if (auto it = review.entries.find(up); it != review.entries.end()) {
                const auto fresh = FileStamp::read(up);
                progress.step();
                if (fresh && fresh->identity() == it->second.identity())
                    it->second = *fresh;
            }
            if (up == folder || up == "/")
                break;
        }
    }
}

// Runs a journal write whose failure changes nothing for the caller: the outcome it records is reported anyway.
template <class Write> void quietly(Write&& write) {
    try {
        write();
    } catch (const std::exception&) {
    }
}

} // namespace

// ---- The action token

std::optional<std::string> AppStore::beginCleanup() {
    if (!activeCleanup->has_value() && !snapshotBusy() && ejectingVolumes->empty()) {
        std::string token = newUuid();
        runWroteJournal_ = false;
        activeCleanup.set(token);
        return token;
    }
    notify("Finish the current cleanup, snapshot action or disk eject before starting another action.", false);
    return std::nullopt;
}

void AppStore::endCleanup(const std::string& token) {
    if (*activeCleanup != token)
        return;
    if (!std::exchange(runWroteJournal_, false)) {
        activeCleanup.set(std::nullopt);
        refreshRecoveryRecords(false);
        return;
    }
    // The run's finished journal is moved to the history folder by the refresh: until that is done the cleanup is not
    // over, so nothing that waits for its end finds the journal between two places.
    refreshRecoveryRecords(false, [this, token] {
        if (*activeCleanup == token)
            activeCleanup.set(std::nullopt);
    });
}

std::string AppStore::newRunJournal(std::string_view prefix) {
    runWroteJournal_ = runWroteJournal_ || activeCleanup->has_value();
    return newJournalPath(supportPath_, prefix);
}

// ---- Forgetting removed items

void AppStore::forgetRemoved(const std::vector<std::string>& paths) {
    refreshVolumes();
    const RemovedPaths removed(paths);
    if (removed.isEmpty())
        return;
    std::vector<QueueItem> items;
    for (const QueueItem& item : *queue)
        if (!removed.covers(item.path))
            items.push_back(item);
    if (items.size() != queue->size())
        queue.set(std::move(items));
    std::vector<FileNode*> keptPicks;
    for (FileNode* node : *picks)
        if (!removed.covers(node->path()))
            keptPicks.push_back(node);
    if (keptPicks.size() != picks->size())
        picks.set(std::move(keptPicks));
    forgetRemovedDuplicates(removed);
    forgetRemovedSimilar(removed);
    forgetRemovedStartupItems(removed);
    if (*junk)
        junk.set((*junk)->updating(removed, {}));
    if (!developerHits->empty()) {
        std::vector<PresetHit> hits;
        for (const PresetHit& hit : *developerHits)
            if (auto kept = hit.removing(removed))
                hits.push_back(std::move(*kept));
        developerHits.set(std::move(hits));
    }
    // The reports of the other cleanup features join here as they arrive; the shown scan comes last.
    forgetGuardMatches(paths);
    if (*largeFiles) largeFiles.set((*largeFiles)->removing(removed));
    if (*inventory) inventory.set((*inventory)->removing(removed));
    excludeFromScan(removed.roots());
}

// ---- Staging

PathSet AppStore::keptPaths() const {
    std::vector<std::string> kept;
    kept.reserve(keepers->size() + duplicateGroups->size());
    for (const auto& [group, path] : *keepers)
        if (!path.empty())
            kept.push_back(cleanupComparisonPath(path));
    for (const DuplicateGroup& group : *duplicateGroups)
        if (const std::string path = keeperPath(group); !path.empty())
            kept.push_back(cleanupComparisonPath(path));
    return PathSet(std::move(kept));
}

bool AppStore::isKeeperCovered(const std::string& path, const PathSet& kept) {
    return kept.anyInside(cleanupComparisonPath(path));
}

void AppStore::stagePaths(const std::vector<std::pair<std::string, int64_t>>& items, bool review,
                          const std::string& reason, const StampsByPath& expected,
                          const std::unordered_map<std::string, CopyGroupPtr>& groups) {
    StagingRequest request;
    request.items = items;
    request.review = review;
    request.reason = reason;
    request.expected = expected;
    request.groups = groups;
    stageItems(std::move(request));
}

void AppStore::stageWhole(const std::vector<std::pair<std::string, int64_t>>& items, size_t essential, bool review,
                          const std::string& reason, const std::string& refused, const std::string& partial) {
    StagingRequest request;
    request.items = items;
    request.review = review;
    request.reason = reason;
    request.whole = WholeStaging{essential, refused, partial};
    stageItems(std::move(request));
}

std::string AppStore::driveName(const std::string& mountPoint) const {
    for (const VolumeInfo& v : *volumes)
        if (v.path == mountPoint)
            return v.name;
    return mountPoint.empty() || mountPoint == "/" ? std::string("/") : nameOf(mountPoint);
}

bool AppStore::refusedWhileBusy() {
    if (cleanupBusy()) {
        notify("Wait for the current cleanup to finish.", false);
        return true;
    }
    if (checkingItems_) {
        notify(kStillChecking, false);
        return true;
    }
    return false;
}

void AppStore::stageItems(StagingRequest request) {
    if (refusedWhileBusy()) return;
    // The context (the user's folders and the protected places) is made once for the batch, bounded by silence: a
    // look at a place that does not answer stops it, many places looked at on a loaded computer do not. Then every
    // item is judged on the thread of its mount, so an item on a mount that does not answer holds neither the window
    // nor the items elsewhere, and a batch that keeps answering runs to its end.
    checkingItems_ = true;
    const size_t total = request.items.size();
    auto told = std::make_shared<bool>(false);
    const auto checking = [this, total, told](size_t checked) {
        *told = true;
        notify("Checking " + countText(total) + " to add \u00B7 " +
                   formatInteger(static_cast<int64_t>(std::min(checked, total))) + " checked",
               true);
    };
    whenAnswered<std::shared_ptr<const CleanupContext>>(
        this, makeContext(cleanupContextSource()), [checking](const ContextCall&) { checking(0); },
        [this, request = std::move(request), told, checking](ContextCall& made) {
            if (!made.answered()) {
                checkingItems_ = false;
                notify(made.end() == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                                                            : silentBatchText(request.items),
                       false);
                return;
            }
            auto input = std::make_shared<StagingInput>();
            input->items = request.items;
            input->expected = request.expected;
            input->kept = keptPaths();
            input->context = made.take();
            input->paths.reserve(request.items.size());
            for (const auto& item : request.items)
                input->paths.push_back(normalizedPath(item.first));
            std::unordered_map<std::string, size_t> keptAt; // kept copy -> its index in the batch
            for (const auto& item : request.items)
                if (const auto kept = request.keptCopies.find(item.first);
                    kept != request.keptCopies.end() && !kept->second.empty() &&
                    keptAt.emplace(kept->second, input->paths.size()).second)
                    input->paths.push_back(normalizedPath(kept->second));
            auto batch = std::make_shared<MountBatch<StagingCheck>>(
                input->paths, MountTable::read(), mountLanes_,
                [input](size_t index) { return judgeForStaging(*input, index); });
            whenSettled<StagingCheck>(
                this, batch, [checking](const MountBatch<StagingCheck>& progress) { checking(progress.answered()); },
                [this, request, keptAt = std::move(keptAt), told](MountBatch<StagingCheck>& judged) {
                    checkingItems_ = false;
                    finishStaging(request, judged, keptAt, *told);
                });
        });
}

void AppStore::finishStaging(const StagingRequest& request, MountBatch<StagingCheck>& judged,
                             const std::unordered_map<std::string, size_t>& keptAt, bool progressShown) {
    const WholeStaging* whole = request.whole ? &*request.whole : nullptr;
    std::vector<StagingCheck> checks;
    checks.reserve(request.items.size());
    for (size_t i = 0; i < request.items.size(); ++i) {
        std::optional<StagingCheck> check = judged.take(i);
        checks.push_back(check ? std::move(*check) : unjudged(request.items[i], judged.endOf(i)));
    }
    // An extra copy whose kept copy is on a drive that did not answer is not staged: the kept copy is not known to
    // stand, and the user is told which copy and which drive.
    for (StagingCheck& check : checks) {
        if (check.verdict != StagingCheck::Verdict::staged)
            continue;
        const auto kept = request.keptCopies.find(check.raw);
        if (kept == request.keptCopies.end())
            continue;
        const auto at = keptAt.find(kept->second);
        if (at == keptAt.end() || judged.endOf(at->second) == CallEnd::answered)
            continue;
        const std::string drive = driveName(judged.mountPointOf(at->second));
        check.verdict = StagingCheck::Verdict::refused;
        check.why = "Its kept copy \u201C" + visibleText(abbreviatedPath(kept->second, homePath_)) + "\u201D is on \u201C" +
                    drive + "\u201D, which isn\u2019t responding." + kCheckDrive;
        check.alone = nameOf(check.path) + " can\u2019t be added. " + check.why;
        check.shared = "Their kept copies are on \u201C" + drive + "\u201D, which isn\u2019t responding." + kCheckDrive;
    }

    std::vector<QueueItem> working = *queue;
    std::vector<std::string> gone;
    StagingRefusals refused;
    for (const auto& [alone, shared] : request.refusedBefore)
        refused.add(alone, shared);
    // A refusal joins the call's one notice; staging a whole, the first refusal of an essential part ends it, the part
    // named, and a later part refused stays behind, named with its reason.
    std::optional<std::string> wholeRefused;
    std::vector<std::string> staying, stayingReasons;
    for (size_t judgedAt = 0; judgedAt < checks.size(); ++judgedAt) {
        const StagingCheck& check = checks[judgedAt];
        const std::string name = nameOf(check.path);
        if (check.verdict == StagingCheck::Verdict::gone) {
            gone.push_back(check.path);
            continue;
        }
        if (check.verdict == StagingCheck::Verdict::refused) {
            if (!whole) {
                refused.add(check.alone, check.shared);
                continue;
            }
            if (judgedAt < whole->essential) {
                wholeRefused = whole->refused + name + " can\u2019t be added. " + check.why;
                break;
            }
            staying.push_back(name);
            if (std::find(stayingReasons.begin(), stayingReasons.end(), check.why) == stayingReasons.end())
                stayingReasons.push_back(check.why);
            continue;
        }
        QueueItem item{check.path, name, check.bytes, check.stamp, request.reason, check.warnings, std::nullopt, {},
                       check.within};
        if (const auto group = request.groups.find(check.raw); group != request.groups.end() && group->second)
            item.groups.push_back(group->second);
        working.push_back(std::move(item));
    }
    if (wholeRefused) {
        notify(*wholeRefused, false);
        if (request.then)
            request.then();
        return;
    }

    // One item, one entry: a second spelling of a queued item, or of an item inside a queued folder, is dropped.
    dropSecondSpellings(working);
    std::unordered_set<std::string> before;
    for (const QueueItem& item : *queue)
        before.insert(item.path);
    std::vector<std::string> paths;
    paths.reserve(working.size());
    for (const QueueItem& item : working)
        paths.push_back(item.path);
    // The reduced paths never cover one another, so each working item lies in exactly one of them; an item that takes
    // in others keeps the groups they were staged from.
    const std::vector<std::string> reducedPaths = reducePaths(paths);
    std::unordered_map<std::string_view, size_t> slot;
    for (size_t i = 0; i < reducedPaths.size(); ++i)
        slot.emplace(reducedPaths[i], i);
    std::vector<std::vector<CopyGroupPtr>> covered(reducedPaths.size());
    std::vector<std::unordered_set<const CopyGroup*>> seen(reducedPaths.size());
    std::vector<QueueItem*> holder(reducedPaths.size(), nullptr);
    for (QueueItem& item : working) {
        std::optional<size_t> cover;
        forEachEnclosing(item.path, [&](std::string_view at) {
            if (const auto found = slot.find(at); found != slot.end())
                cover = found->second;
            return !cover;
        });
        if (!cover)
            continue;
        const size_t at = *cover;
        for (const CopyGroupPtr& group : item.groups)
            if (seen[at].insert(group.get()).second)
                covered[at].push_back(group);
        if (!holder[at] && item.path == reducedPaths[at])
            holder[at] = &item;
    }
    std::vector<QueueItem> reduced;
    reduced.reserve(reducedPaths.size());
    for (size_t i = 0; i < reducedPaths.size(); ++i) {
        if (!holder[i])
            continue;
        holder[i]->groups = std::move(covered[i]);
        reduced.push_back(std::move(*holder[i]));
    }
    queue.set(std::move(reduced));

    // One notice for the whole call, so no refusal is hidden behind the next notice: what was added, then what was
    // refused and why, then what was gone.
    std::string goneText;
    if (!gone.empty()) {
        forgetRemoved(gone);
        goneText = gone.size() == 1 ? nameOf(gone.front()) + " is no longer there, so it was taken off the list."
                                    : countText(gone.size()) + " are no longer there, so they were taken off the list.";
    }
    std::string addedText;
    if (!queue->empty() && !request.review) {
        std::vector<const QueueItem*> added;
        for (const QueueItem& item : *queue)
            if (!before.contains(item.path))
                added.push_back(&item);
        if (!added.empty()) {
            const std::string label = added.size() == 1 ? added.front()->name : countText(added.size());
            addedText = request.headline
                            ? request.headline(added.size())
                            : label + " added to Cleanup \u00B7 " + formatBytes(queueBytes()) + " ready to review";
        }
    }
    // The parts of a whole that stay behind, named, and why: "a, b and c stay where they are."
    std::string stayingText;
    if (whole && !staying.empty()) {
        for (size_t i = 0; i < staying.size(); ++i)
            stayingText += (i == 0 ? "" : i + 1 == staying.size() ? " and " : ", ") + staying[i];
        stayingText = whole->partial + stayingText +
                      (staying.size() == 1 ? " stays where it is." : " stay where they are.");
        for (const std::string& why : stayingReasons)
            stayingText += " " + why;
    }
    std::string said = addedText;
    for (const std::string& part : {refused.text(), stayingText, goneText}) {
        if (part.empty())
            continue;
        said += (said.empty() ? "" : (said == addedText && addedText.back() != '.' ? ". " : " ")) + part;
    }
    if (!said.empty())
        notify(said, refused.empty() && staying.empty() && gone.empty() && !request.headline);
    else if (progressShown)
        banner.set(std::nullopt);
    if (request.review && !queue->empty())
        cleanupReviewPresented.set(true);
    if (request.then)
        request.then();
}

void AppStore::stage(FileNode& node, const std::string& reason) {
    stageNodes({&node}, reason);
}

void AppStore::stagePicks() {
    stageNodes(*picks, kSelectedInExplore);
}

void AppStore::stageNodes(const std::vector<FileNode*>& nodes, const std::string& reason) {
    // Every node's path, size and review are taken before the one staging call, which may discard the scan they
    // belong to (an item no longer there).
    std::vector<std::pair<std::string, int64_t>> items;
    std::unordered_map<std::string, DirectoryReview> reviews;
    std::vector<std::pair<std::string, std::string>> unreviewed;
    const std::unordered_set<std::string> excluded(scanExcluded->begin(), scanExcluded->end());
    for (FileNode* node : nodes) {
        const std::string path = node->path();
        if (node->isDirectory()) {
            try {
                reviews.insert_or_assign(path, DirectoryReview::fromScanned(*node, excluded));
            } catch (const std::exception& e) {
                unreviewed.emplace_back(e.what(), e.what());
                continue;
            }
        }
        // What is left of the node in the shown scan: earlier removals below it are no longer there to free.
        items.emplace_back(path, fullBytes(*node, true));
    }
    // Stages the items, each folder with its review once it is queued.
    const auto stage = [this, reason, unreviewed = std::move(unreviewed)](
                           std::vector<std::pair<std::string, int64_t>> batch,
                           std::unordered_map<std::string, DirectoryReview> folderReviews) {
        StagingRequest request;
        request.items = std::move(batch);
        request.reason = reason;
        request.refusedBefore = unreviewed;
        if (!folderReviews.empty())
            request.then = [this, reviews = std::move(folderReviews)]() mutable {
                std::vector<QueueItem> staged = *queue;
                bool reviewed = false;
                for (QueueItem& item : staged) {
                    const auto found = reviews.find(item.path);
                    if (found == reviews.end())
                        continue;
                    item.directoryReview = std::move(found->second);
                    reviews.erase(found);
                    reviewed = true;
                }
                if (reviewed)
                    queue.set(std::move(staged));
            };
        stageItems(std::move(request));
    };
    if (reviews.empty() || scanExcluded->empty())
        return stage(std::move(items), std::move(reviews));
    // The folders above earlier removals are read again on a worker first, bounded by silence (each folder read
    // tells its step): many reviews after many removals are read to their end, a drive that stops answering is not.
    if (refusedWhileBusy()) return;
    using Reviews = std::unordered_map<std::string, DirectoryReview>;
    auto refreshing = std::make_shared<ProgressingCall<Reviews>>(
        [reviews = std::move(reviews), removed = *scanExcluded](const CallProgress& progress) mutable {
            for (auto& [path, review] : reviews)
                refreshAboveRemovals(review, path, removed, progress);
            return std::move(reviews);
        });
    checkingItems_ = true;
    whenAnswered<Reviews>(this, refreshing, {},
                          [this, items = std::move(items), stage](ProgressingCall<Reviews>& refreshed) {
                              checkingItems_ = false;
                              if (!refreshed.answered()) {
                                  notify(refreshed.end() == CallEnd::threadRefused
                                             ? std::string(corvand_thread_refused_text)
                                             : silentBatchText(items),
                                         false);
                                  return;
                              }
                              stage(items, refreshed.take());
                          });
}

void AppStore::matchingFiles(FileNode* node, int64_t limit, std::function<void(std::vector<FileNode*>)> done) {
    if (!*projection || !*scan || !node) {
        done({});
        return;
    }
    const std::string generation = scanGeneration;
    runDetached(
        this,
        [tree = (*scan)->tree, p = *projection, node, limit] {
            const auto control = makeScanControl();
            return corvand::matchingFiles(node, *p, limit, *control);
        },
        [this, generation, done = std::move(done)](Outcome<std::vector<FileNode*>> outcome) {
            // The nodes belong to the scan they were listed from; a newer scan makes them meaningless.
            if (scanGeneration != generation || !*scan || !outcome.ok()) {
                done({});
                return;
            }
            done(std::move(*outcome.value));
        });
}

void AppStore::stageMatching(FileNode* folder) {
    if (!*projection || !folder)
        return;
    const int64_t count = (*projection)->files(folder);
    const std::string title = filterTitle();
    const std::string folderName(folder->name());
    matchingFiles(folder, kMatchLimit, [this, count, title, folderName](std::vector<FileNode*> files) {
        if (files.empty())
            return;
        std::vector<std::pair<std::string, int64_t>> pairs;
        pairs.reserve(files.size());
        for (FileNode* file : files)
            pairs.emplace_back(file->path(), fullBytes(*file, true));
        StagingRequest request;
        request.items = std::move(pairs);
        request.reason = title.empty() ? kSelectedInExplore : "Matches " + title + " in " + folderName;
        // Only what was added is said to be the largest of the matching files; refusals follow it in the notice.
        if (kMatchLimit < count)
            request.headline = [count](size_t) {
                return "Added the " + formatInteger(kMatchLimit) + " largest of " + formatInteger(count) +
                       " matching files. Review them, then add more from a smaller folder.";
            };
        stageItems(std::move(request));
    });
}

// ---- Confirming and running

void AppStore::refreshQueueBeforeCleanup(std::function<void()> then) {
    // Every item is read again on the thread of its mount, bounded by silence: a long list that keeps answering is
    // read to its end, off the window's thread when it takes long.
    auto paths = std::make_shared<const std::vector<std::string>>(queuePaths(*queue));
    auto batch = std::make_shared<MountBatch<ItemPresence>>(*paths, MountTable::read(), mountLanes_,
                                                        [paths](size_t i) { return presence((*paths)[i]); });
    checkingItems_ = true;
    whenSettled<ItemPresence>(
        this, batch,
        [this, total = paths->size()](const MountBatch<ItemPresence>& progress) {
            notify("Checking " + countText(total) + " on the list \u00B7 " +
                       formatInteger(static_cast<int64_t>(std::min(progress.answered(), total))) + " checked",
                   true);
        },
        [this, paths, then = std::move(then)](MountBatch<ItemPresence>& looked) {
            checkingItems_ = false;
            // The list changed while it was read (an item taken off it): the check starts again.
            if (queuePaths(*queue) != *paths)
                return confirmCleanup();
            std::unordered_map<std::string, ItemPresence> presences;
            for (size_t i = 0; i < paths->size(); ++i) {
                const CallEnd end = looked.endOf(i);
                if (end != CallEnd::answered) {
                    notify(end == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                                                         : std::string(kQueueNotResponding),
                           false);
                    return;
                }
                presences.emplace((*paths)[i], *looked.take(i));
            }
            // A changed item is judged again as staging judges it, with the batch's context, in one call bounded by
            // silence (each place and each item it looks at answers).
            std::vector<QueueItem> changed; // each changed item's path and name only
            for (const QueueItem& item : *queue)
                if (const ItemPresence& now = presences.at(item.path); now.stamp && !(*now.stamp == item.stamp))
                    changed.push_back({.path = item.path, .name = item.name, .stamp = item.stamp});
            if (changed.empty()) {
                if (applyFreshPresences(presences, {}))
                    then();
                return;
            }
            using RefusalsCall = ProgressingCall<std::unordered_map<std::string, std::string>>;
            auto judging = std::make_shared<RefusalsCall>(
                [changed = std::move(changed), source = cleanupContextSource()](const CallProgress& progress) {
                    return changedItemRefusals(changed, source, progress);
                });
            checkingItems_ = true;
            whenAnswered<std::unordered_map<std::string, std::string>>(
                this, judging, {}, [this, paths, presences = std::move(presences), then](RefusalsCall& judged) {
                    checkingItems_ = false;
                    if (queuePaths(*queue) != *paths)
                        return confirmCleanup();
                    if (!judged.answered()) {
                        notify(judged.end() == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                                                                      : std::string(kQueueNotResponding),
                               false);
                        return;
                    }
                    if (applyFreshPresences(presences, judged.take()))
                        then();
                });
        });
}

bool AppStore::applyFreshPresences(const std::unordered_map<std::string, ItemPresence>& presences,
                                   const std::unordered_map<std::string, std::string>& refusals) {
    std::vector<std::string> gone;
    for (const QueueItem& item : *queue) {
        const ItemPresence& found = presences.at(item.path);
        if (found.gone())
            gone.push_back(item.path);
        else if (!found.stamp) {
            notify(unreadableText(item.name, found.error), false);
            return false;
        }
    }
    if (!gone.empty()) {
        const std::string first = nameOf(gone.front());
        forgetRemoved(gone);
        if (queue->empty()) {
            notify(gone.size() == 1
                       ? first + " is already gone, so nothing is left to move."
                       : "These " + countText(gone.size()) + " are already gone, so nothing is left to move.",
                   true);
            cleanupReviewPresented.set(false);
            return false;
        }
    }
    std::vector<QueueItem> items;
    std::vector<QueueItem> changed;
    std::vector<std::string> noLongerCopies;
    std::string refusedText;
    for (const QueueItem& queued : *queue) {
        QueueItem item = queued;
        const ItemPresence& found = presences.at(item.path);
        if (!found.stamp || *found.stamp == item.stamp) {
            items.push_back(std::move(item));
            continue;
        }
        if (const auto refusal = refusals.find(item.path); refusal != refusals.end()) {
            appendSentence(refusedText, refusal->second);
            continue;
        }
        // A copy staged because its contents matched another file no longer matches what was found: it may now be
        // the only file with these contents, so it leaves the queue instead of being trashed as a copy.
        if (stagedAsDuplicate(item)) {
            noLongerCopies.push_back(item.name);
            continue;
        }
        item.stamp = *found.stamp;
        item.directoryReview.reset();
        changed.push_back(item);
        items.push_back(std::move(item));
    }
    if (changed.empty() && noLongerCopies.empty() && refusedText.empty())
        return true;
    queue.set(std::move(items));
    std::string text = refusedText;
    if (!noLongerCopies.empty())
        text += std::string(text.empty() ? "" : " ") +
                (noLongerCopies.size() == 1
                     ? noLongerCopies.front() +
                           " changed since it was found as a duplicate, so it was taken off the list. Add it again "
                           "from Explore if you still want to remove it."
                     : countText(noLongerCopies.size()) +
                           " changed since they were found as duplicates, so they were taken off the list. Add them "
                           "again from Explore if you still want to remove them.");
    if (!changed.empty())
        text += std::string(text.empty() ? "" : " ") +
                (changed.size() == 1
                     ? changed.front().name +
                           " changed since it was added. The list now shows its current version. Check it and choose "
                           "Move to Trash again."
                     : countText(changed.size()) +
                           " changed since they were added. The list now shows their current versions. Check them "
                           "and choose Move to Trash again.");
    notify(text, false);
    if (queue->empty())
        cleanupReviewPresented.set(false);
    remeasure(std::move(changed));
    return false;
}

void AppStore::remeasure(std::vector<QueueItem> changed) {
    if (changed.empty())
        return;
    QueueItem item = std::move(changed.front());
    changed.erase(changed.begin());
    runDetached(
        this, [path = item.path] { return measureReclaimable(path, *makeScanControl()); },
        [this, item, rest = std::move(changed)](Outcome<ItemSize> outcome) mutable {
            if (outcome.ok() && outcome.value->unreadable == 0 && !cleanupBusy()) {
                std::vector<QueueItem> items = *queue;
                for (QueueItem& entry : items) {
                    if (entry.path != item.path || !(entry.stamp == item.stamp))
                        continue;
                    entry.bytes = outcome.value->allocated;
                    entry.directoryReview.reset();
                    queue.set(std::move(items));
                    break;
                }
            }
            remeasure(std::move(rest));
        });
}

namespace {

// The width a path line of an alert is given (the alert grows to it): a long path is shortened in the middle to it,
// so a long name keeps its start and its end and is never cut at the alert's edge (the alert wraps its text between
// words only, and a path has none), while the alert stays well inside a small laptop's screen.
constexpr int kAlertPathRoom = 560;

// `path` as such a line; `widest` grows to the line's width.
std::string alertPathLine(const std::string& path, int room, int& widest) {
    const QFontMetrics metrics(QApplication::font("QMessageBox"));
    const QString line =
        metrics.elidedText(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())), Qt::ElideMiddle, room);
    widest = std::max(widest, metrics.horizontalAdvance(line));
    return line.toStdString();
}

// The confirmation alert: the first button proceeds, Escape cancels. Items are shown as plain text by their paths
// (the home folder as "~"), since items of one name in different folders are common (an application's settings,
// cache and data folders all bear its identifier).
QMessageBox* cleanupAlert(const std::vector<QueueItem>& plan, int64_t queueBytes, const std::string& home) {
    std::string info = formatBytes(queueBytes) + " can be recovered from the Trash until you empty it.";
    size_t synced = 0;
    for (const QueueItem& item : plan)
        if (!item.warnings.empty())
            ++synced;
    if (synced > 0)
        info += "\n\n" + countText(synced) + (synced == 1 ? " is" : " are") +
                " synced to the cloud and will also be removed from your other devices.";
    info += "\n\n";
    int widest = 0;
    for (size_t i = 0; i < plan.size() && i < 6; ++i)
        info += (i ? "\n" : "") +
                alertPathLine(visibleText(abbreviatedPath(plan[i].path, home)), kAlertPathRoom, widest);
    if (plan.size() >= 7) {
        const size_t rest = plan.size() - 6;
        info += "\n and " + formatInteger(static_cast<int64_t>(rest)) + (rest == 1 ? " other" : " others");
    }
    QMessageBox* alert = confirmationAlert(true, "Move " + countText(plan.size()) + " to the Trash?", info,
                                           QStringLiteral("Move to Trash"));
    // The text is given at least the width of its widest path: the alert grows to it.
    if (auto* label = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        label->setMinimumWidth(widest + 1);
    return alert;
}

} // namespace

std::vector<std::string> AppStore::queuePaths(const std::vector<QueueItem>& items) {
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const QueueItem& item : items)
        paths.push_back(item.path);
    return paths;
}

void AppStore::confirmCleanup() {
    if (queue->empty() || cleanupBusy())
        return;
    if (checkingItems_) {
        notify(kStillChecking, false);
        return;
    }
    // Three checks, each bounded by silence and each going on only when the one before let it: the items as they are
    // now, their safety and the kept duplicates' stamps, and a copy of each group left standing.
    refreshQueueBeforeCleanup([this] {
        validateBeforeCleanup([this] {
            checkLastCopies([this] {
                const PathSet kept = keptPaths();
                for (const QueueItem& item : *queue)
                    if (isKeeperCovered(item.path, kept)) {
                        notify("Cleanup would remove a duplicate you chose to keep.", false);
                        return;
                    }
                const std::optional<std::string> token = beginCleanup();
                if (!token)
                    return;
                // The stamps of kept duplicates touched by the queue, as the search found them: a keeper changed since
                // then is no longer a copy of what would be removed.
                std::vector<std::vector<std::string>> keepersOf;
                StampsByPath keeperStamps = keeperStampsFor(*queue, &keepersOf);
                pendingPlan = *queue;
                runCleanup(*token, std::move(keeperStamps), std::move(keepersOf), copyGroupsFor(pendingPlan));
            });
        });
    });
}

void AppStore::validateBeforeCleanup(std::function<void()> then) {
    // The context is made first, bounded by silence (see stageItems).
    checkingItems_ = true;
    const std::vector<std::string> before = queuePaths(*queue);
    whenAnswered<std::shared_ptr<const CleanupContext>>(
        this, makeContext(cleanupContextSource()), {}, [this, before, then = std::move(then)](ContextCall& made) {
            checkingItems_ = false;
            if (queuePaths(*queue) != before)
                return confirmCleanup();
            if (!made.answered()) {
                notify(made.end() == CallEnd::threadRefused ? std::string(corvand_thread_refused_text)
                                                            : std::string(kQueueNotResponding),
                       false);
                return;
            }
            validateWithContext(made.take(), then);
        });
}

void AppStore::validateWithContext(std::shared_ptr<const CleanupContext> context, std::function<void()> then) {
    // The targets and the kept duplicates they are copies of are read again, each on the thread of its mount.
    struct Checked {
        std::vector<std::pair<std::string, FileStamp>> items; // the targets, then the keepers
        size_t targets = 0;
        std::shared_ptr<const CleanupContext> context;
    };
    auto checked = std::make_shared<Checked>();
    for (const QueueItem& item : *queue)
        checked->items.emplace_back(item.path, item.stamp);
    checked->targets = checked->items.size();
    for (auto& [keeper, stamp] : keeperStampsFor(*queue))
        checked->items.emplace_back(keeper, stamp);
    checked->context = std::move(context);
    std::vector<std::string> paths;
    paths.reserve(checked->items.size());
    for (const auto& [path, stamp] : checked->items)
        paths.push_back(normalizedPath(path));
    auto batch = std::make_shared<MountBatch<std::optional<std::string>>>(
        paths, MountTable::read(), mountLanes_, [checked](size_t i) -> std::optional<std::string> {
            const auto& [path, stamp] = checked->items[i];
            try {
                if (i < checked->targets)
                    validateCleanup({{path, stamp}}, {}, {}, *checked->context);
                else
                    validateCleanup({}, {{path, stamp}}, {}, *checked->context);
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::nullopt;
        });
    checkingItems_ = true;
    const std::vector<std::string> before = queuePaths(*queue);
    whenSettled<std::optional<std::string>>(
        this, batch,
        [this, total = paths.size()](const MountBatch<std::optional<std::string>>& progress) {
            notify("Checking " + countText(total) + " before moving \u00B7 " +
                       formatInteger(static_cast<int64_t>(std::min(progress.answered(), total))) + " checked",
                   true);
        },
        [this, checked, before, then = std::move(then)](MountBatch<std::optional<std::string>>& judged) {
            checkingItems_ = false;
            if (queuePaths(*queue) != before)
                return confirmCleanup();
            for (size_t i = 0; i < checked->items.size(); ++i) {
                const CallEnd end = judged.endOf(i);
                if (end == CallEnd::threadRefused) {
                    notify(corvand_thread_refused_text, false);
                    return;
                }
                if (end == CallEnd::notAnswering) {
                    // A kept copy on a drive that does not answer is named with its drive: the listed items may all
                    // be on drives that answer.
                    notify(i < checked->targets
                               ? std::string(kQueueNotResponding)
                               : "The kept copy \u201C" +
                                     visibleText(abbreviatedPath(checked->items[i].first, homePath_)) +
                                     "\u201D is on \u201C" + driveName(judged.mountPointOf(i)) +
                                     "\u201D, which isn\u2019t responding, so nothing was moved." + kCheckDrive,
                           false);
                    return;
                }
                if (std::optional<std::string> failure = *judged.take(i)) {
                    notify(*failure, false);
                    return;
                }
            }
            // A keeper inside a target would go with it (no file system is asked).
            std::vector<std::string> targetForms;
            for (size_t i = 0; i < checked->targets; ++i)
                targetForms.push_back(cleanupComparisonPath(checked->items[i].first));
            const PathSet targets(std::move(targetForms));
            for (size_t i = checked->targets; i < checked->items.size(); ++i)
                if (targets.coversAny(cleanupComparisonPath(checked->items[i].first))) {
                    notify("Cleanup would remove a duplicate keeper: " + checked->items[i].first, false);
                    return;
                }
            then();
        });
}

namespace {

// A kept copy's stamp read on its mount's lane, bounded: a kept copy on a mount that does not answer is refused with
// its name and its drive, and no thread waits for it.
corvand::KeeperRead boundedKeeperRead(const MountLanes& lanes, const std::string& home,
                                     const ScanControlPtr& control = nullptr) {
    return [lanes, home, control](const std::string& keeper) -> std::optional<corvand::FileStamp> {
        if (control)
            control->alive();
        auto read = callOnMount(lanes, normalizedPath(keeper), [keeper] { return corvand::FileStamp::read(keeper); });
        if (read.answered())
            return *read.value;
        if (read.end == CallEnd::threadRefused)
            throw StorageError::unavailable(corvand_thread_refused_text);
        const MountTable mounts = MountTable::read();
        const MountInfo* holder = mounts.holderOf(normalizedPath(keeper));
        const std::string drive = holder && holder->mountPoint != "/" ? nameOf(holder->mountPoint) : "/";
        throw StorageError::unavailable("The kept copy \u201C" + visibleText(abbreviatedPath(keeper, home)) +
                                        "\u201D is on \u201C" + drive + "\u201D, which isn\u2019t responding.");
    };
}

// Whether a copy of a queued item still stands, read on the copy's mount lane: a copy whose drive does not answer does
// not stand, so the item it would have kept is not moved (and the run never waits on that drive).
corvand::StandingCopy boundedCopyStands(const MountLanes& lanes) {
    return [lanes](const CopyGroup& group, const CopyGroup::Member& member) {
        auto read = callOnMount(lanes, normalizedPath(member.path), [path = member.path] {
            return corvand::FileStamp::read(path);
        });
        return read.answered() && corvand::copyStandsAs(group, member, *read.value);
    };
}

} // namespace

void AppStore::runCleanup(std::string token, StampsByPath keepers, std::vector<std::vector<std::string>> keepersOf,
                          std::vector<std::vector<CopyGroupPtr>> copiesOf) {
    const std::vector<QueueItem> plan = pendingPlan;
    // The context, with the protected places of the whole table, is made on the run's worker, never on the window's
    // thread.
    std::function<CleanupContext()> contextSource = cleanupContextSource();
    // Per target (the plan's order), the keepers it is a copy of: each target is checked against its own.
    auto ownKeepers = std::make_shared<const std::vector<std::vector<std::string>>>(std::move(keepersOf));
    // Per target, the groups of which one copy must still stand at the moment it moves.
    auto ownCopies = std::make_shared<const std::vector<std::vector<CopyGroupPtr>>>(std::move(copiesOf));
    runDetached(
        this,
        [plan] {
            std::vector<RemovalTarget> targets;
            targets.reserve(plan.size());
            for (const QueueItem& item : plan)
                targets.push_back(RemovalTarget(item.path, item.stamp, RemovalMethod::trash, item.reason, item.bytes,
                                                false, item.directoryReview)
                                      .reviewingContents());
            return targets;
        },
        [this, token, keepers, ownKeepers, ownCopies, contextSource](Outcome<std::vector<RemovalTarget>> reviewed) {
            if (!reviewed.ok()) {
                pendingPlan.clear();
                notify(errorText(reviewed.error), false);
                endCleanup(token);
                return;
            }
            auto targets = std::make_shared<std::vector<RemovalTarget>>(std::move(*reviewed.value));
            presentNativeAlert(
                cleanupAlert(pendingPlan, queueBytes(), homePath_),
                [this, token, keepers, ownKeepers, ownCopies, contextSource, targets](int response) {
                    if (response != DialogResponse::firstButton) {
                        pendingPlan.clear();
                        endCleanup(token);
                        return;
                    }
                    const std::string journal = newRunJournal("trash-");
                    // The run is watched from here: one whose thread stops telling its life before anything moved
                    // (held by a drive that stopped answering) is ended from the store's side (see endHeldCleanup).
                    const ScanControlPtr control = makeScanControl();
                    auto phase = std::make_shared<std::atomic<RunPhase>>(RunPhase::preparing);
                    const std::string generation = newUuid();
                    cleanupRunGeneration_ = generation;
                    if (cleanupWatch_) {
                        cleanupWatch_->finish();
                        cleanupWatch_->deleteLater();
                    }
                    cleanupWatch_ = watchJob(control, [this, token, generation, phase] {
                        endHeldCleanup(token, generation, *phase);
                    });
                    runDetached(
                        this,
                        [targets, keepers, ownKeepers, ownCopies, contextSource, journal, control, phase,
                         write = removalJournalWriter_,
                         readKeeper = boundedKeeperRead(mountLanes_, homePath_, control),
                         copyStands = boundedCopyStands(mountLanes_)] {
                            const auto alive = [control] { control->alive(); };
                            // The kept copies are read again here, each on its mount's lane: the cleanup token is
                            // held, and must come back even when a kept copy's drive stopped answering.
                            checkKeeperStamps(keepers, readKeeper);
                            const CleanupContext context = junkAwareContext(contextSource, alive);
                            RemovalEngine::RunOptions options;
                            options.keepers = keepers;
                            options.readKeeper = readKeeper;
                            if (ownKeepers->size() == targets->size())
                                options.keepersOf = *ownKeepers;
                            if (ownCopies->size() == targets->size())
                                options.copiesOf = *ownCopies;
                            options.copyStands = copyStands;
                            options.writeJournal = write;
                            // Nothing moves once the store ended the run from its side; and once anything may move,
                            // the store no longer does (whichever comes first wins).
                            options.afterJournal = [phase]() -> std::optional<std::string> {
                                RunPhase preparing = RunPhase::preparing;
                                if (phase->compare_exchange_strong(preparing, RunPhase::moving))
                                    return std::nullopt;
                                return std::string(kRunEndedText);
                            };
                            return RemovalEngine::perform(*targets, journal, context, *control, options);
                        },
                        [this, token, generation](Outcome<RemovalReport> report) {
                            // A run ended from the store's side has had its say: its late answer changes nothing.
                            if (cleanupRunGeneration_ != generation)
                                return;
                            if (cleanupWatch_)
                                cleanupWatch_->finish();
                            if (!report.ok()) {
                                pendingPlan.clear();
                                notify("Nothing was moved: " + errorText(report.error), false);
                                endCleanup(token);
                                return;
                            }
                            finishCleanup(token, *report.value);
                        });
                });
        });
}

void AppStore::endHeldCleanup(const std::string& token, const std::string& generation,
                              std::atomic<RunPhase>& phase) {
    if (cleanupRunGeneration_ != generation)
        return;
    // Items may be moving once the run passed its journal: the token is never given back under them, so the run is
    // left to answer for itself (its answer gives the token back). Before that nothing has moved, and nothing will:
    // the run finds itself ended when it wakes.
    RunPhase preparing = RunPhase::preparing;
    if (!phase.compare_exchange_strong(preparing, RunPhase::ended))
        return;
    cleanupRunGeneration_ = newUuid();
    pendingPlan.clear();
    // The drive the run waits on, as far as the map of mounts knows it (no file system is asked).
    std::string drive;
    const MountTable mounts = MountTable::read();
    for (const MountInfo& mount : mounts.mounts())
        if (drive.empty() && MountMap::knownSilent(mount))
            drive = MountMap::nameOf(mount);
    notify(drive.empty() ? std::string(kQueueNotResponding)
                         : "\u201C" + drive + "\u201D isn\u2019t responding, so nothing was moved." + kCheckDrive,
           false);
    endCleanup(token);
}

void AppStore::finishCleanup(const std::string& token, const RemovalReport& report) {
    refreshRecoveryRecords(false);
    const std::vector<std::string> removed = report.removedPaths();
    std::vector<std::string> failures;
    for (const RemovalOutcome& outcome : report.outcomes)
        if (!outcome.result.succeeded())
            failures.push_back(outcome.target.name + ": " + outcome.result.text);
    const std::unordered_set<std::string> removedSet(removed.begin(), removed.end());
    std::vector<QueueItem> kept;
    for (const QueueItem& item : *queue)
        if (!removedSet.contains(item.path))
            kept.push_back(item);
    if (kept.size() != queue->size())
        queue.set(std::move(kept));
    if (!removed.empty()) {
        const double now = secondsNow();
        lastCleanup.set(now);
        preferences_->set(PreferenceDate{now}, PreferenceKey::lastSuccessfulCleanup);
    }
    pendingPlan.clear();
    forgetRemoved(removed);

    std::string line = removed.empty() ? std::string("No moves to the Trash were confirmed.")
                                       : "Moved " + countText(removed.size()) + " to the Trash \u00B7 " +
                                             formatBytes(report.freedBytes()) + " is freed when you empty it.";
    if (!failures.empty()) {
        line += " " + std::to_string(failures.size()) + " not completed: ";
        line += sentenceList(failures, 3);
    }
    if (report.interruption)
        line += " " + *report.interruption;
    const bool clean = failures.empty() && !report.interruption;
    notify(line, clean);
    if (clean)
        cleanupReviewPresented.set(false);
    endCleanup(token);
}

// ---- Recorded single actions

void AppStore::recordedAction(const std::string& kind, const std::string& target,
                              std::function<void(std::function<void(ActionReport)>)> action,
                              std::function<void(RecordedOutcome)> done, JournalWrite writeJournal) {
    const std::string path = newRunJournal("action-");
    std::shared_ptr<ActionJournal> journal;
    try {
        journal = std::make_shared<ActionJournal>(kind, target, path, writeJournal);
        journal->begin();
    } catch (const std::exception&) {
        if (journal)
            quietly([&] { journal->notStarted(kActionRecordNotSaved); });
        done({false, true, true, actionDidNotStartText(kind)});
        return;
    }
    action([kind, journal, done](ActionReport report) {
        switch (report.kind) {
        case ActionReport::Kind::completed:
            try {
                journal->complete(report.text);
                done({true, false, true, {}});
            } catch (const RecordNotFlushed&) {
                // The closing row is in place; only its survival across a power loss is unproven.
                done({true, false, true, {}});
            } catch (const std::exception&) {
                // The change happened; only its confirmation is missing from the record, which still reads
                // "attempting" and is listed among the interrupted cleanups.
                done({true, false, false, actionRecordNotSavedText(kind)});
            }
            return;
        case ActionReport::Kind::notStarted:
            quietly([&] { journal->notStarted(report.text); });
            done({false, true, true, report.text});
            return;
        case ActionReport::Kind::failed:
            quietly([&] { journal->uncertain(report.text); });
            done({false, false, true, actionUncertainText(kind, report.text)});
            return;
        }
    });
}

// ---- Recovery records

void AppStore::refreshRecoveryRecords(bool announce, std::function<void()> settled) {
    const std::string generation = newUuid();
    recoveryLoadGeneration = generation;
    runDetached(
        this,
        [folder = supportPath_, context = cleanupContext()] {
            // A move to the Trash cut short by a crash may have left its record claiming an item that never moved.
            clearInterruptedTrashMoves(folder, context);
            archiveResolvedCleanupJournals(folder, kCleanupHistoryKeep);
            return unfinishedCleanupJournals(folder);
        },
        [this, generation, announce, shownBanner = *bannerID,
         settled = std::move(settled)](Outcome<std::vector<std::string>> listed) {
            // `settled` runs last, on every way out.
            struct Settle {
                const std::function<void()>& then;
                ~Settle() {
                    if (then)
                        then();
                }
            } settle{settled};
            if (!listed.ok() || recoveryLoadGeneration != generation)
                return;
            const std::set<std::string> now(listed.value->begin(), listed.value->end());
            const std::set<std::string> before(recoveryRecords->begin(), recoveryRecords->end());
            const bool differs = now != before;
            recoveryRecords.set(std::move(*listed.value));
            // A recovery notice still shown that the new list no longer bears out (the records were marked as
            // reviewed, or finished) goes with it.
            if (differs && *banner && *bannerID == shownBanner) {
                const char* told = recoveryBanner(*recoveryRecords, supportPath_);
                const std::string& shown = **banner;
                if ((shown == kRecoveryBanner || shown == kRecoveryLimitBanner) && (!told || shown != told))
                    banner.set(std::nullopt);
            }
            // A message posted while the folder was read is newer and tells what happened (a cleanup that ended
            // with its record unsaved says so itself); the records stay listed in Settings either way.
            if (!announce || !differs || *bannerID != shownBanner)
                return;
            if (const char* text = recoveryBanner(*recoveryRecords, supportPath_))
                notify(text, false);
        });
}

void AppStore::markRecoveryRecordsReviewed() {
    // A run's own record is in progress, not interrupted; the folder's readers pass over it, and the user waits too.
    if (cleanupBusy()) {
        notify("Finish the current cleanup before marking its records as reviewed.", false);
        return;
    }
    std::vector<std::string> records;
    for (const std::string& record : *recoveryRecords)
        if (record != supportPath_)
            records.push_back(record);
    runDetached(
        this,
        [records, folder = supportPath_] {
            markCleanupJournalsReviewed(records, folder);
            return true;
        },
        [this](Outcome<bool>) { refreshRecoveryRecords(); });
}

} // namespace vellumin
