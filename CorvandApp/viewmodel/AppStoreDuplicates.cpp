// The duplicate actions of the store: the search over the shown scan, the keeper of each group and the staging of the
// other copies into the cleanup queue.
//
// A search runs on the shared thread pool with its own control; a result or progress text is published only while
// that control is not cancelled, so a stopped or overtaken search never shows anything. The job holds the scanned
// tree, so the groups' nodes stay valid until the store has decided to drop them. Staging carries the stamp each copy
// had when it was found: a copy edited after the search is refused rather than trashed as a copy. The keeper of a
// group is the chosen path when it is one of the group's copies, else the suggested keeper, so no call can stage
// every copy of a group.

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "cleanup/CleanupContext.h"
#include "cleanup/CopyGuard.h"
#include "cleanup/RemovedPaths.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "concurrency/BatchOnWindow.h"
#include "concurrency/BoundedCall.h"
#include "concurrency/ProgressingCall.h"
#include "concurrency/GuiHop.h"
#include "duplicates/DuplicateFinder.h"
#include "junk/JunkLocations.h"
#include "kit/TextHelpers.h"
#include "scan/MountTable.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr const char* kDuplicateReason = "Duplicate copy";

// The membership of `group` as it stands now, named by the copy kept.
CopyGroupPtr duplicateCopies(const DuplicateGroup& group, const std::string& kept) {
    auto copies = std::make_shared<CopyGroup>();
    copies->kind = CopyGroup::Kind::duplicate;
    copies->id = group.id;
    copies->label = std::string(lastPathComponent(kept.empty() ? group.nodes.front()->path() : kept));
    for (const FileNode* node : group.nodes)
        copies->members.push_back({node->path(), node->stamp()});
    return copies;
}

// True when `queued` is `path` or a folder above it (both in cleanup comparison form), or "/".
bool queuedCovers(const std::string& queued, const std::string& path) {
    const std::string q = cleanupComparisonPath(queued);
    const std::string p = cleanupComparisonPath(path);
    return q == p || q == "/" || (p.size() > q.size() && p.compare(0, q.size(), q) == 0 && p[q.size()] == '/');
}

// The queued items by comparison form: the items covering a path are the path itself and the folders above it.
class QueueIndex {
public:
    explicit QueueIndex(const std::vector<QueueItem>& items) {
        forms_.reserve(items.size());
        for (const QueueItem& item : items)
            forms_.push_back(cleanupComparisonPath(item.path));
        for (size_t i = 0; i < forms_.size(); ++i)
            byForm_[forms_[i]].push_back(i);
    }
    QueueIndex(const QueueIndex&) = delete;
    QueueIndex& operator=(const QueueIndex&) = delete;

    // The indexes (ascending, each once) of the items that are a copy of `group` or a folder holding one.
    std::vector<size_t> touching(const DuplicateGroup& group) const {
        std::vector<size_t> out;
        for (const FileNode* node : group.nodes)
            forEachEnclosing(cleanupComparisonPath(node->path()), [&](std::string_view at) {
                if (const auto found = byForm_.find(at); found != byForm_.end())
                    out.insert(out.end(), found->second.begin(), found->second.end());
                return true;
            });
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

private:
    std::vector<std::string> forms_;
    std::unordered_map<std::string_view, std::vector<size_t>> byForm_; // views into forms_
};

} // namespace

std::string AppStore::keeperPath(const DuplicateGroup& group) const {
    const auto it = keepers->find(group.id);
    return group.keeperPath(it == keepers->end() ? std::nullopt : std::optional<std::string>(it->second));
}

int64_t AppStore::duplicateSavings() const noexcept {
    int64_t total = 0;
    for (const DuplicateGroup& group : *duplicateGroups) {
        const int64_t bytes = group.candidateBytes(keeperPath(group));
        total = bytes > std::numeric_limits<int64_t>::max() - total ? std::numeric_limits<int64_t>::max()
                                                                     : total + bytes;
    }
    return total;
}

void AppStore::startDuplicates() {
    if (!*scan || *scanning || cleanupBusy())
        return;
    duplicateControl->cancel();
    const ScanControlPtr control = makeScanControl();
    duplicateControl = control;
    const int64_t minimum = static_cast<int64_t>(*minimumMB * 1'000'000.0);
    const std::unordered_set<std::string> excluded(scanExcluded->begin(), scanExcluded->end());
    duplicateBusy.set(true);
    duplicateStopped.set(false);
    duplicateGroups.set({});

    auto progress = std::make_shared<Coalescer<std::string>>(this, [this, control](std::string text) {
        if (!control->cancelled())
            duplicateProgress.set(std::move(text));
    });
    QPointer<AppStore> guard(this);
    // A search held in a share that stopped answering is ended from here; its late answer finds its control cancelled.
    auto watch = std::make_shared<QPointer<JobWatch>>(watchJob(control, [this, control] {
        if (control != duplicateControl) return;
        const bool stopped = control->cancelAsked(); // the user stopped it: said by the screen already
        control->cancel();
        duplicateBusy.set(false);
        if (!stopped) notify(endedJobText("The search for duplicates"), false);
    }));
    QThreadPool::globalInstance()->start([guard, control, progress, watch, minimum, excluded, tree = (*scan)->tree,
                                          root = (*scan)->root, context = cleanupContext()] {
        // A copy in any of the user's Trash folders is never the suggested keeper: emptying the Trash would take it.
        // A mount that does not answer is passed over, and said once the groups are shown.
        std::vector<std::string> notes;
        const std::vector<std::string> trash = JunkScanner::trashFolders(context, &notes);
        auto groups = std::make_shared<std::vector<DuplicateGroup>>(DuplicateFinder::find(
            *root, minimum, *control, excluded, [progress](const std::string& text) { progress->post(text); },
            DuplicateFinder::kDefaultWorkers, trash));
        std::string passedOver;
        for (const std::string& note : notes) appendSentence(passedOver, note);
        // The reply keeps the tree alive until the store has taken the groups or dropped them.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, control, groups, tree, passedOver, watch] {
                if (guard) jobAnswered(*watch);
                if (!guard || control->cancelled())
                    return;
                guard->publishDuplicates(std::move(*groups));
                if (!passedOver.empty()) guard->notify(passedOver, false);
            },
            Qt::QueuedConnection);
    });
}

void AppStore::publishDuplicates(std::vector<DuplicateGroup> found) {
    // A copy in the Trash or queued for cleanup is on its way out and is never shown as kept. The keeper chosen
    // before this search stays while it is still one of the group's copies (same contents) and neither of those;
    // otherwise the suggestion among the copies that are neither; when every copy outside the Trash is queued, the
    // plain suggestion, which the confirmation's last-copy check then stands against.
    std::vector<std::string> queuedForms;
    queuedForms.reserve(queue->size());
    for (const QueueItem& item : *queue)
        queuedForms.push_back(cleanupComparisonPath(item.path));
    const PathSet queued(std::move(queuedForms));
    std::vector<DuplicateGroup> groups;
    std::map<std::string, std::string> chosen;
    for (DuplicateGroup& group : found) {
        // A group whose only extra copies are in the Trash has nothing left to clean up.
        if (!group.hasExtraCopies())
            continue;
        const auto leaving = [&group, &queued](const std::string& path) {
            return group.inTrash(path) || queued.coversAny(cleanupComparisonPath(path));
        };
        const auto earlier = keepers->find(group.id);
        if (earlier != keepers->end() && group.contains(earlier->second) && !leaving(earlier->second))
            chosen[group.id] = earlier->second;
        else if (const FileNode* keeper =
                     group.suggestedKeeper([&](const FileNode& node) { return leaving(node.path()); }))
            chosen[group.id] = keeper->path();
        else if (const FileNode* suggested = group.suggestedKeeper())
            chosen[group.id] = suggested->path();
        groups.push_back(std::move(group));
    }
    duplicateSearched.set(true);
    duplicateGroups.set(std::move(groups));
    keepers.set(std::move(chosen));
    duplicateBusy.set(false);
}

void AppStore::stopDuplicates() {
    duplicateControl->cancel();
    if (*duplicateBusy)
        duplicateStopped.set(true);
    duplicateBusy.set(false);
}

void AppStore::stageExtras(const std::optional<DuplicateGroup>& only) {
    const std::vector<DuplicateGroup> groups = only ? std::vector<DuplicateGroup>{*only} : *duplicateGroups;
    StagingRequest request;
    request.reason = kDuplicateReason;
    for (const DuplicateGroup& group : groups) {
        const std::string kept = keeperPath(group);
        const CopyGroupPtr copies = duplicateCopies(group, kept);
        for (const FileNode* node : group.nodes) {
            std::string path = node->path();
            // A copy already in the Trash is not an extra copy: it leaves when the Trash is emptied.
            if (path == kept || group.inTrash(path))
                continue;
            request.expected.emplace(path, node->stamp());
            request.groups.emplace(path, copies);
            request.keptCopies.emplace(path, kept);
            request.items.emplace_back(std::move(path), node->allocated());
        }
    }
    stageItems(std::move(request));
}

bool AppStore::stagedAsDuplicate(const QueueItem& item) {
    for (const CopyGroupPtr& group : item.groups) {
        if (group->kind != CopyGroup::Kind::duplicate)
            continue;
        for (const CopyGroup::Member& member : group->members)
            if (member.path == item.path)
                return true;
    }
    return false;
}

std::vector<std::vector<CopyGroupPtr>> AppStore::copyGroupsFor(const std::vector<QueueItem>& items) const {
    // Per item: the groups it remembers from its staging, and the duplicate groups published now that it touches (a
    // copy staged from Explore belongs to them too). Similar photos are not copies: a photo group counts only for the
    // items staged from it. Duplicate groups of one content id are then one group.
    const QueueIndex queued(items);
    std::vector<std::vector<CopyGroupPtr>> out(items.size());
    for (size_t i = 0; i < items.size(); ++i)
        out[i] = items[i].groups;
    for (const DuplicateGroup& group : *duplicateGroups) {
        const std::vector<size_t> touching = queued.touching(group);
        if (touching.empty())
            continue;
        const CopyGroupPtr copies = duplicateCopies(group, keeperPath(group));
        for (const size_t index : touching)
            out[index].push_back(copies);
    }
    for (auto& groups : out)
        if (!groups.empty())
            groups = mergeCopyGroups(groups);
    return out;
}

void AppStore::checkLastCopies(std::function<void()> then) {
    std::vector<CopyGroupPtr> groups;
    for (auto& own : copyGroupsFor(*queue))
        groups.insert(groups.end(), own.begin(), own.end());
    groups = mergeCopyGroups(groups);
    if (groups.empty())
        return then();
    // The Trash folders are found in one call; then whether each copy stands is read on the thread of its mount, so a
    // copy on a drive that does not answer is known as such, by itself. The call's limit allows for the one bounded
    // probe of a mount met for the first time (after which that mount is passed over), as a progressing call's does.
    const auto trash = callWithinLimit(
        [source = cleanupContextSource()] { return JunkScanner::trashFolders(source()); }, nullptr, kCallSilenceLimit);
    if (!trash.answered()) {
        notify(trash.end == CallEnd::threadRefused
                   ? std::string(corvand_thread_refused_text)
                   : std::string("A drive holding a copy of a staged duplicate isn\u2019t responding, so nothing was "
                                 "moved. Check the drive or reconnect it, then try again."),
               false);
        return;
    }
    struct Copies {
        std::vector<CopyGroupPtr> groups;
        std::vector<std::pair<const CopyGroup*, const CopyGroup::Member*>> members;
    };
    auto copies = std::make_shared<Copies>();
    copies->groups = std::move(groups);
    std::vector<std::string> paths;
    for (const CopyGroupPtr& group : copies->groups)
        for (const CopyGroup::Member& member : group->members) {
            copies->members.emplace_back(group.get(), &member);
            paths.push_back(normalizedPath(member.path));
        }
    auto batch = std::make_shared<MountBatch<bool>>(paths, MountTable::read(), mountLanes_, [copies](size_t i) {
        return copyStandsOnDisk(*copies->members[i].first, *copies->members[i].second);
    });
    checkingItems_ = true;
    const std::vector<std::string> queued = queuePaths(*queue);
    whenSettled<bool>(
        this, batch, {},
        [this, copies, queued, trash = *trash.value, then = std::move(then)](MountBatch<bool>& read) {
            checkingItems_ = false;
            if (queuePaths(*queue) != queued)
                return confirmCleanup();
            std::unordered_map<const CopyGroup::Member*, size_t> indexOf;
            for (size_t i = 0; i < copies->members.size(); ++i)
                indexOf.emplace(copies->members[i].second, i);
            // A copy whose drive did not answer does not count as standing; when its group is then left without one,
            // that copy and its drive are named.
            std::map<const CopyGroup*, size_t> silentOf;
            bool refusedThread = false;
            std::string touched;
            const CopyGroup* left = LastCopyCheck(queued, trash).groupLeftWithoutCopy(
                copies->groups,
                [&](const CopyGroup& group, const CopyGroup::Member& member) {
                    const auto at = indexOf.find(&member);
                    if (at == indexOf.end())
                        return false;
                    const CallEnd end = read.endOf(at->second);
                    if (end == CallEnd::answered)
                        return *read.take(at->second);
                    refusedThread = refusedThread || end == CallEnd::threadRefused;
                    silentOf.try_emplace(&group, at->second);
                    return false;
                },
                &touched);
            if (!left)
                return then();
            if (const auto silent = silentOf.find(left); silent != silentOf.end()) {
                const size_t i = silent->second;
                notify(refusedThread ? std::string(corvand_thread_refused_text)
                                     : "The kept copy \u201C" +
                                           visibleText(abbreviatedPath(copies->members[i].second->path, homePath_)) +
                                           "\u201D is on \u201C" + driveName(read.mountPointOf(i)) +
                                           "\u201D, which isn\u2019t responding, so nothing was moved. Check the drive "
                                           "or reconnect it, then try again.",
                       false);
                return;
            }
            notify(lastCopyRefusalText(*left, visibleText(abbreviatedPath(touched, homePath_))), false);
        });
}

void AppStore::setKeeper(const std::string& path, const DuplicateGroup& group) {
    // A copy in the Trash is never kept (the screen offers no "Keep" for it): emptying the Trash would take it.
    if (cleanupBusy() || group.inTrash(path))
        return;
    for (const QueueItem& item : *queue)
        if (queuedCovers(item.path, path)) {
            notify("Remove this item from cleanup before keeping it.", false);
            return;
        }
    std::map<std::string, std::string> next = *keepers;
    next[group.id] = path;
    keepers.set(std::move(next));
}

void AppStore::forgetVanishedKeepers() {
    if (duplicateGroups->empty() || *duplicateBusy)
        return;
    auto kept = std::make_shared<std::vector<std::string>>();
    for (const DuplicateGroup& group : *duplicateGroups)
        if (std::string path = keeperPath(group); !path.empty())
            kept->push_back(std::move(path));
    // The keepers are asked on the threads of their mounts: a keeper on a mount that stopped answering is not known to
    // be gone and stays, costs the window the limit once (its mount's lane then waits), and holds none of the keepers
    // on other mounts, which are forgotten when they are gone.
    auto batch = std::make_shared<MountBatch<bool>>(*kept, MountTable::read(), mountLanes_, [kept](size_t i) {
        struct stat s {};
        return ::lstat((*kept)[i].c_str(), &s) != 0 && (errno == ENOENT || errno == ENOTDIR);
    });
    whenSettled<bool>(this, batch, {}, [this, kept](MountBatch<bool>& asked) {
        std::vector<std::string> gone;
        for (size_t i = 0; i < kept->size(); ++i)
            if (const std::optional<bool> vanished = asked.take(i); vanished && *vanished)
                gone.push_back((*kept)[i]);
        if (gone.empty())
            return;
        forgetRemoved(gone);
        notify(gone.size() == 1
                   ? visibleText(lastPathComponent(gone.front())) + " is no longer there, so it was taken off the list."
                   : formatInteger(static_cast<int64_t>(gone.size())) +
                         " items are no longer there, so they were taken off the list.",
               false);
    });
}

void AppStore::forgetRemovedDuplicates(const RemovedPaths& removed) {
    if (duplicateGroups->empty())
        return;
    std::vector<DuplicateGroup> groups;
    std::map<std::string, std::string> chosen;
    for (const DuplicateGroup& group : *duplicateGroups) {
        std::optional<DuplicateGroup> left = group.removing(removed);
        if (!left || !left->hasExtraCopies())
            continue;
        const auto it = keepers->find(left->id);
        if (it != keepers->end() && left->contains(it->second))
            chosen[left->id] = it->second;
        else if (const FileNode* keeper = left->suggestedKeeper())
            chosen[left->id] = keeper->path();
        groups.push_back(std::move(*left));
    }
    duplicateGroups.set(std::move(groups));
    keepers.set(std::move(chosen));
}

StampsByPath AppStore::keeperStampsFor(const std::vector<QueueItem>& items,
                                       std::vector<std::vector<std::string>>* keepersOf) const {
    const QueueIndex queued(items);
    if (keepersOf)
        keepersOf->assign(items.size(), {});
    StampsByPath stamps;
    for (const DuplicateGroup& group : *duplicateGroups) {
        const std::string kept = keeperPath(group);
        const auto keeper = std::find_if(group.nodes.begin(), group.nodes.end(),
                                         [&](const FileNode* node) { return node->path() == kept; });
        if (keeper == group.nodes.end())
            continue;
        const std::vector<size_t> touching = queued.touching(group);
        if (touching.empty())
            continue;
        stamps.emplace(kept, (*keeper)->stamp());
        if (keepersOf)
            for (const size_t index : touching)
                (*keepersOf)[index].push_back(kept);
    }
    return stamps;
}

} // namespace vellumin
