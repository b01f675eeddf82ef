// The similar-photo actions of the store: the search over the photo folders, the selection of the versions to remove
// and their staging into the cleanup queue.
//
// A search runs on the shared thread pool with its own control, watched from here (JobWatch): a search whose thread
// waits in a file system that stopped answering, or that was stopped and does not end, is ended from the store's side
// and its thread left behind. Progress is published only while that control is not cancelled; the report is always
// published when the search ends, a stopped one included, so the screen can say how far it got. Staging carries the stamp each photo had when it was analysed: a photo replaced or edited at the same
// path since then is refused by the queue rather than trashed as a copy.

#include <set>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "cleanup/RemovedPaths.h"
#include "common/Format.h"
#include "common/MountMap.h"
#include "scan/MountTable.h"
#include "concurrency/GuiHop.h"
#include "photos/SimilarImageFinder.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

constexpr const char* kSimilarReason = "Similar photo";
constexpr const char* kKeepOneText = "Keep at least one photo from each group. Deselect the one you want to keep.";

} // namespace

void AppStore::findSimilarPhotos() {
    if (*similarBusy)
        return;
    similarControl->cancel();
    const ScanControlPtr control = makeScanControl();
    similarControl = control;
    const std::string generation = newUuid();
    similarGeneration = generation;
    similarBusy.set(true);
    similarProgress.set(std::nullopt);

    auto progress = std::make_shared<Coalescer<SimilarProgress>>(this, [this, control](SimilarProgress value) {
        if (!control->cancelled())
            similarProgress.set(std::move(value));
    });
    auto site = std::make_shared<SimilarImageFinder::SearchSite>();
    if (similarWatch_) {
        similarWatch_->finish();
        similarWatch_->deleteLater();
    }
    // The search runs on the shared pool: one ended here lends the pool a thread for the one it left behind.
    similarWatch_ = watchJob(control, [this, generation, control, site] {
        endHeldSimilarSearch(generation, control, site->path());
    });
    QPointer<AppStore> guard(this);
    QThreadPool::globalInstance()->start([guard, control, progress, site, generation, places = places_] {
        // The folders are followed, listed and read through the map of mounts by the search itself: a folder on a share
        // that does not answer (Pictures on a NAS) is passed over and said, never waited for.
        const std::vector<std::string> folders = SimilarImageFinder::defaultFolders(places);
        auto report = std::make_shared<SimilarReport>(
            SimilarImageFinder::find(folders, SimilarImageFinder::kMinimumBytes, *control,
                                     [progress](const SimilarProgress& value) { progress->post(value); }, site.get()));
        std::string passedOver;
        for (const std::string& note : report->passedOver)
            appendSentence(passedOver, note);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, report, passedOver, generation] {
                // A search ended from the store's side has had its say.
                if (!guard || guard->similarGeneration != generation)
                    return;
                if (guard->similarWatch_)
                    guard->similarWatch_->finish();
                guard->similarBusy.set(false);
                guard->similar.set(std::move(*report));
                guard->similarSelection.set({});
                if (!passedOver.empty())
                    guard->notify(passedOver, false);
            },
            Qt::QueuedConnection);
    });
}

void AppStore::endHeldSimilarSearch(const std::string& generation, const ScanControlPtr& control,
                                    const std::string& site) {
    if (similarGeneration != generation)
        return;
    similarGeneration = newUuid();
    control->cancel();
    SimilarReport stopped;
    stopped.cancelled = true;
    // The mount the search waits on, from the mount table alone: nothing is asked of it.
    const MountTable mounts = MountTable::read();
    if (const MountInfo* holder = site.empty() ? nullptr : mounts.holderOf(site);
        holder && !MountTable::answersAlways(holder->fileSystem))
        stopped.passedOver.push_back(MountMap::passedOverText("Photos", *holder));
    similarBusy.set(false);
    similar.set(stopped);
    similarSelection.set({});
    if (!stopped.passedOver.empty())
        notify(stopped.passedOver.front(), false);
}

void AppStore::selectAllButBest(const SimilarGroup& group) {
    std::set<std::string> selection = *similarSelection;
    for (const SimilarPhoto& photo : group.photos)
        selection.erase(photo.path);
    similarSelection.set(selection);
    if (group.photos.size() > 1) {
        for (size_t i = 1; i < group.photos.size(); ++i)
            selection.insert(group.photos[i].path);
        similarSelection.set(std::move(selection));
    }
}

void AppStore::toggleSimilarPhoto(const std::string& path) {
    std::set<std::string> selection = *similarSelection;
    if (!selection.erase(path))
        selection.insert(path);
    similarSelection.set(std::move(selection));
}

CopyGroupPtr AppStore::similarVersions(const SimilarGroup& group) {
    auto versions = std::make_shared<CopyGroup>();
    versions->kind = CopyGroup::Kind::similarPhoto;
    versions->id = group.id();
    versions->label = group.photos.empty() ? std::string() : group.best().name;
    for (const SimilarPhoto& photo : group.photos)
        versions->members.push_back({photo.path, photo.stamp});
    return versions;
}

void AppStore::reviewSimilarPhotos() {
    if (!*similar) {
        stagePaths({}, true, kSimilarReason);
        return;
    }
    std::vector<std::pair<std::string, int64_t>> items;
    StampsByPath stamps;
    std::unordered_map<std::string, CopyGroupPtr> members;
    for (const SimilarGroup& group : (*similar)->groups) {
        size_t picked = 0;
        const CopyGroupPtr versions = similarVersions(group);
        for (const SimilarPhoto& photo : group.photos) {
            if (!similarSelection->contains(photo.path))
                continue;
            ++picked;
            items.emplace_back(photo.path, photo.bytes);
            stamps.emplace(photo.path, photo.stamp);
            members.emplace(photo.path, versions);
        }
        if (picked == group.photos.size()) {
            notify(kKeepOneText, false);
            return;
        }
    }
    stagePaths(items, true, kSimilarReason, stamps, members);
}

void AppStore::forgetRemovedSimilar(const RemovedPaths& removed) {
    if (*similar)
        similar.set((*similar)->removing(removed));
    std::set<std::string> selection;
    for (const std::string& path : *similarSelection)
        if (!removed.covers(path))
            selection.insert(path);
    if (selection.size() != similarSelection->size())
        similarSelection.set(std::move(selection));
}

} // namespace vellumin
