// The derived view of the shown scan: projection, focus summary, selection, and removals seen by the scan.

#include <chrono>

#include "common/Paths.h"
#include "concurrency/GuiHop.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

using namespace corvand;

namespace {

double secondsNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

// Rebuilds the projection from the filters as they stand at this call. Each call cancels the
// earlier run and replaces its task id, so only the latest one can publish. With settle true the
// start waits for settleTimer_, and a further call before it fires stops the timer and drops the
// waiting run.
void AppStore::project(bool settle) {
    settleTimer_.stop();
    settledProjection_ = nullptr;
    projectionControl->cancel();
    projectionControl = makeScanControl();
    projectionTask_ = 0;
    if (!*scan) return;
    projecting.set(true);

    const uint64_t task = ++nextTask_;
    projectionTask_ = task;
    // root is a bare pointer into the tree, so tree is captured beside it to keep the nodes alive
    // while the job waits or runs.
    auto run = [this, task, tree = (*scan)->tree, root = (*scan)->root, query = *search, kind = *category,
                filter = *modifiedFilter, bytesOnDisk = *onDisk, excluded = *scanExcluded,
                control = projectionControl] {
        // cancelProjectionAndSummary sets the id to 0, which makes a delayed run that still fires
        // do nothing.
        if (task != projectionTask_) return;
        std::unordered_set<std::string> excluding(excluded.begin(), excluded.end());
        runOn(
            *analysisWorker_, this,
            [tree, root, query, kind, filter, bytesOnDisk, excluding, control] {
                return std::make_shared<const Projection>(
                    Projection::make(root, query, kind, bytesOnDisk, filter, secondsNow(), *control, excluding));
            },
            [this, task](Outcome<std::shared_ptr<const Projection>> outcome) {
                if (task != projectionTask_ || !outcome.ok()) return;
                projectionTask_ = 0;
                projection.set(*outcome.value);
                projecting.set(false);
                // The new filters may hide the selected node; a selection that can't be seen is
                // dropped.
                if (*selection && !(*projection)->isVisible(*selection)) selection.set(nullptr);
            });
    };
    if (settle) {
        settledProjection_ = std::move(run);
        settleTimer_.start(settleDelay_);
    } else {
        run();
    }
}

// Publishes a quick summary at once, then replaces it with the full one from the worker. Task ids
// start above 0, so clearing summaryTask_ makes a late result of an earlier run fail its check,
// even when there is nothing to summarize.
void AppStore::summarize() {
    summaryControl->cancel();
    summaryControl = makeScanControl();
    summaryTask_ = 0;
    if (!*focus || !*projection) {
        summary.set(FocusSummary{});
        summarizing.set(false);
        return;
    }
    FocusSummary quick = FocusSummary::immediate(*focus, **projection);
    quick.kinds = summary->kinds; // keep the kind breakdown while the full summary is computed
    summary.set(std::move(quick));
    summarizing.set(true);

    const uint64_t task = ++nextTask_;
    summaryTask_ = task;
    runOn(
        *analysisWorker_, this,
        [tree = (*scan)->tree, root = *focus, p = *projection, control = summaryControl] {
            return FocusSummary::make(root, *p, secondsNow(), *control, 500);
        },
        [this, task](Outcome<FocusSummary> outcome) {
            if (task != summaryTask_ || !outcome.ok()) return;
            summaryTask_ = 0;
            summary.set(std::move(*outcome.value));
            summarizing.set(false);
        });
}

void AppStore::onSelectionChanged() {
    FileNode* node = *selection;
    if (node) {
        // A selection already among the picks leaves a multiple pick whole; one outside them
        // replaces them all.
        if (std::find(picks->begin(), picks->end(), node) == picks->end()) picks.set({node});
    } else if (!picks->empty()) {
        picks.set({});
    }
}

// With extend, node is toggled: from picks A, B, picking C gives A, B, C with C selected, and
// picking C again gives A, B with B selected. picks is set before selection so that
// onSelectionChanged finds the node there and doesn't collapse the list.
void AppStore::pick(FileNode* node, bool extend) {
    if (!extend) {
        picks.set({node});
        selection.set(node);
        return;
    }
    std::vector<FileNode*> list = *picks;
    if (auto it = std::find(list.begin(), list.end(), node); it != list.end()) list.erase(it);
    else list.push_back(node);
    picks.set(list);
    selection.set(list.empty() ? nullptr : list.back());
}

void AppStore::drill(FileNode* node) {
    if (!node) return;
    if (node->isDirectory()) {
        focus.set(node);
        selection.set(nullptr);
    } else {
        selection.set(node);
    }
}

// Takes removed paths out of the shown scan without rescanning: the tree stays as it is, while
// scanExcluded and scanAdjustments record what has gone.
void AppStore::excludeFromScan(const std::vector<std::string>& removed) {
    if (!*scan) return;
    FileNode* root = (*scan)->root;
    bool excludedSomething = false;
    for (const auto& path : removed) {
        if (!*scan) return;
        FileNode* node = root->descendant(path);
        if (!node) continue;
        // With the root gone nothing is left to show, and discardScan clears the tree that root
        // points into, so the loop can't go on.
        if (node == root) {
            discardScan();
            return;
        }
        const std::string nodePath = node->path();
        bool already = false;
        for (const auto& ex : *scanExcluded)
            if (coversPath(ex, nodePath)) already = true;
        // A path at or below an excluded one was counted with it; adjusting the ancestors again
        // would count it twice.
        if (already) continue;
        // Earlier removals below this node are already recorded under its path and in its
        // ancestors, so they are handed to forRemoval along with the node.
        const auto ownIt = scanAdjustments.find(nodePath);
        const ScanAdjustment growth =
            ScanAdjustment::forRemoval(*node, ownIt == scanAdjustments.end() ? nullptr : &ownIt->second);
        for (FileNode* up = node->parent(); up; up = up->parent()) scanAdjustments[up->path()] += growth;
        std::set<std::string> excluded = *scanExcluded;
        excluded.insert(nodePath);
        scanExcluded.set(std::move(excluded));
        excludedSomething = true;
    }
    if (!excludedSomething) return;
    auto inExcluded = [this](const FileNode* node) {
        const std::string path = node->path();
        for (const auto& ex : *scanExcluded)
            if (coversPath(ex, path)) return true;
        return false;
    };
    if (*selection && inExcluded(*selection)) selection.set(nullptr);
    if (*focus && inExcluded(*focus)) {
        // Climbs to the nearest folder still present: with /r/a excluded, a focus on /r/a/b moves
        // to /r.
        FileNode* up = *focus;
        while (up && inExcluded(up)) up = up->parent();
        focus.set(up);
    }
    project(false);
}

} // namespace vellumin
