/*
 * Turns the store's values into one screen state and into the wording shown for it, without
 * creating widgets. The state comes from a chain of tests whose order decides the outcome, and the
 * text functions format values taken from the store or passed in.
 */
#include "duplicates/DuplicatesTexts.h"

#include <cmath>

#include "common/Format.h"
#include "kit/TextHelpers.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin::duplicates {

namespace {
QString q(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// Groups are tested before the stop flag, so a search stopped after finding 2 groups still gives
// results; stopped needs an empty list.
DuplicatesState duplicatesState(const AppStore& store) {
    if (*store.scanning) return DuplicatesState::scanning;
    if (!*store.scan) return DuplicatesState::startNoScan;
    if (*store.duplicateBusy) return DuplicatesState::searching;
    if (!*store.duplicateSearched) return DuplicatesState::startReady;
    if (!store.duplicateGroups->empty()) return DuplicatesState::results;
    // A search stopped part-way found nothing that can be trusted to be complete: it is never "No duplicates found".
    return *store.duplicateStopped ? DuplicatesState::stopped : DuplicatesState::nothingFound;
}

// Rounds down, so 25.9 gives "25"; NaN and infinity become 0 before the integer cast, which is
// undefined for them.
QString wholeMegabytes(double minimumMB) {
    return QString::number(static_cast<long long>(std::floor(std::isfinite(minimumMB) ? minimumMB : 0)));
}

QString heroDetail(const AppStore& store) {
    if (!*store.scan)
        return "Duplicates hide in downloads, exports and old backups. Scan a location, then Vellumin compares every "
               "candidate byte for byte.";
    return "Compare files of at least " + wholeMegabytes(*store.minimumMB) + " MB in " +
           shownName((*store.scan)->root->name()) + ". Vellumin suggests the original to keep; you choose.";
}

QString summaryLine(int64_t groups, int64_t savings) {
    return q(itemCount(groups, "group")) + " \u00B7 " + q(corvand::formatBytes(savings)) + " in extra copies";
}

QString groupLine(const corvand::DuplicateGroup& group, const std::string& keeper, const std::string& home) {
    // The copies are identical, so the first one's size stands for each; an empty group shows 0.
    const int64_t each = group.nodes.empty() ? 0 : group.nodes.front()->ownLogical();
    return QString::number(group.nodes.size()) + " copies \u00B7 " + q(corvand::formatBytes(each)) +
           " each \u00B7 keeping " + shownName(abbreviatedPath(keeper, home));
}

} // namespace vellumin::duplicates
