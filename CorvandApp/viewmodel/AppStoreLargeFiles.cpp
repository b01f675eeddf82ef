// The store's large-file actions: the scan of the home folder, its progress, and staging found files for review.
//
// At most one scan runs (largeBusy). Its progress arrives from the scanner's workers and is coalesced into one
// pending hop carrying the latest value; a value that arrives after the scan's control was cancelled is dropped, so
// a stopped scan's progress stays as it was when the user stopped it. A scan held in a share that stopped answering is
// ended from the store's side (its control replaced): its late report finds another control and is dropped.

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "concurrency/GuiHop.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

void AppStore::scanLargeFiles(int64_t minimum) {
    if (*largeBusy) return;
    largeControl->cancel();
    largeControl = makeScanControl();
    largeBusy.set(true);
    largeProgress.set(std::nullopt);
    tellPassedOverPlaces({"XDG_DATA_HOME"});

    const ScanControlPtr control = largeControl;
    auto progress = std::make_shared<Coalescer<LargeFileProgress>>(this, [this, control](LargeFileProgress value) {
        if (!control->cancelled()) largeProgress.set(std::move(value));
    });
    QPointer<AppStore> guard(this);
    auto watch = std::make_shared<QPointer<JobWatch>>(watchJob(control, [this, control] {
        if (control != largeControl) return;
        const bool stopped = control->cancelAsked(); // the user stopped it: said by the screen already
        control->cancel();
        largeControl = makeScanControl();
        largeBusy.set(false);
        if (!stopped) notify(endedJobText("The search for large files"), false);
    }));
    // The table's Trash is left out wherever the data home put it (its files are already on their way out).
    QThreadPool::globalInstance()->start([guard, control, progress, watch, root = homePath_, minimum,
                                          trash = places_.trash] {
        auto report = std::make_shared<LargeFileReport>(LargeFileScanner::scan(
            root, minimum, std::nullopt, *control, [progress](const LargeFileProgress& p) { progress->post(p); }, 4,
            root, {trash}));
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, report, control, watch] {
                if (!guard) return;
                AppStore& store = *guard;
                jobAnswered(*watch);
                if (control != store.largeControl) return; // ended from here while its thread was held
                store.largeBusy.set(false);
                std::set<std::string> kept;
                for (const LargeFile& file : report->files)
                    if (store.largeSelection->count(file.path)) kept.insert(file.path);
                store.largeFiles.set(std::move(*report));
                store.largeSelection.set(std::move(kept));
            },
            Qt::QueuedConnection);
    });
}

void AppStore::reviewLargeFiles(const std::vector<LargeFile>& files) {
    std::vector<std::pair<std::string, int64_t>> items;
    items.reserve(files.size());
    for (const LargeFile& file : files) items.emplace_back(file.path, file.reclaimable);
    stagePaths(items, true, "Large file");
}

} // namespace vellumin
