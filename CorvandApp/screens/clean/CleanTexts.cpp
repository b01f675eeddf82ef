/*
 * Stateless functions that derive display values from a report, a hit list or a selection passed
 * in by the caller. A group's subtitle is built from its selection state and its selected bytes,
 * and the default hit from the split into safe hits and hits to review, so what one function says
 * matches the other. Returned pointers and the name reference point into the caller's own data,
 * which has to stay alive and unchanged while they are used.
 */
#include "clean/CleanTexts.h"

#include "common/Format.h"
#include "common/Paths.h"
#include "common/StorageSum.h"
#include "helperclient/LocalSnapshotNames.h"
#include "kit/TextHelpers.h"

namespace vellumin::clean {

using corvand::formatBytes;
using corvand::JunkGroup;
using corvand::PresetHit;

Heading heading(bool developer) noexcept {
    if (developer)
        return {"Developer Cleanup", "Generated project folders, build data and tool storage"};
    return {"Deep Clean", "Caches, logs, installers and other leftovers"};
}

std::optional<bool> selectionState(const JunkGroup& group, const std::set<std::string>& selection) {
    size_t chosen = 0;
    for (const auto& item : group.items)
        if (selection.contains(item.path))
            ++chosen;
    // Tested before the full match: in a group without items both counts are 0, and the next test
    // alone would call it fully selected. With 2 of 3 items chosen neither test holds and the
    // result is nullopt.
    if (chosen == 0)
        return false;
    if (chosen == group.items.size())
        return true;
    return std::nullopt;
}

int64_t selectedBytes(const JunkGroup& group, const std::set<std::string>& selection) {
    int64_t sum = 0;
    for (const auto& item : group.items)
        if (selection.contains(item.path))
            sum = corvand::saturatingAdd(sum, item.bytes);
    return sum;
}

std::string groupSubtitle(const JunkGroup& group, const std::set<std::string>& selection) {
    // The state is an optional compared with false, so a partly selected group (nullopt) is not
    // equal to it and goes on to the selected sum.
    if (selectionState(group, selection) == false)
        return formatBytes(group.bytes()) + " found";
    return formatBytes(selectedBytes(group, selection)) + " selected";
}

const JunkGroup* currentGroup(const corvand::JunkReport* report, const std::optional<std::string>& chosen) {
    if (!report || report->groups.empty())
        return nullptr;
    // An id that matches no group is no error: the loop runs out and the front group is used,
    // which exists because an empty report has returned already.
    if (chosen)
        for (const auto& group : report->groups)
            if (group.id() == *chosen)
                return &group;
    return &report->groups.front();
}

RemovalLabel removalLabel(const corvand::JunkCategory& category) noexcept {
    if (category.removal == corvand::JunkRemoval::trash)
        return {"Moves to the Trash", "trash"};
    // Here the id picks the wording, not the removal kind. It is reached after the removal test,
    // so a category that moves its items to the Trash has its label already.
    if (category.id == "trash")
        return {"Deleted permanently", "bolt.fill"};
    return {"Removed right away", "bolt.fill"};
}

bool removedOutright(const corvand::JunkCategory& category) noexcept {
    return category.removal == corvand::JunkRemoval::remove;
}

const std::string& displayName(const corvand::JunkItem& item) noexcept {
    return item.owner ? *item.owner : item.name;
}

std::string reportCaption(const corvand::JunkReport& report, double now) {
    return "selected of " + formatBytes(report.bytes()) + " found · scanned " + relativeDate(report.date, now);
}

std::string progressDetail(const corvand::JunkProgress& progress) {
    if (progress.total < 1)
        return "Finding locations to check…";
    return "Checked " + std::to_string(progress.checked) + " of " + itemCount(progress.total, "location", "locations");
}

std::optional<double> progressFraction(const corvand::JunkProgress& progress) noexcept {
    // Guards the division as well as the unknown total. 3 checked of 12 gives 0.25; the result is
    // not clamped.
    if (progress.total < 1)
        return std::nullopt;
    return static_cast<double>(progress.checked) / static_cast<double>(progress.total);
}

std::string snapshotCountLine(int64_t count) {
    return itemCount(count, "local snapshot");
}

std::string snapshotOldestLine(std::string_view firstName, double now) {
    const std::optional<std::time_t> time = snapshotTime(firstName);
    const std::string when = time ? relativeDate(static_cast<double>(*time), now) : std::string("earlier");
    return "Restore points the system removes by itself when space is needed. Oldest from " + when + ".";
}

HelperNotice helperNotice(HelperStatus status, const std::optional<std::string>& issue) {
    HelperNotice notice;
    // An issue text replaces the general sentence whatever the status is, while the status alone
    // decides the button.
    notice.message = issue ? *issue : std::string("System-wide caches and old system logs aren’t included.");
    notice.checkAgain = status == HelperStatus::enabled;
    notice.button = notice.checkAgain ? "Check Again" : "Include Them…";
    return notice;
}

std::vector<const PresetHit*> safeHits(const std::vector<PresetHit>& hits) {
    std::vector<const PresetHit*> out;
    // Taken by reference because the address is stored: it has to be that of the vector's element,
    // not of a copy that ends with the loop turn.
    for (const auto& hit : hits)
        if (hit.safe())
            out.push_back(&hit);
    return out;
}

std::vector<const PresetHit*> reviewHits(const std::vector<PresetHit>& hits) {
    std::vector<const PresetHit*> out;
    for (const auto& hit : hits)
        if (!hit.safe())
            out.push_back(&hit);
    return out;
}

const PresetHit* currentHit(const std::vector<PresetHit>& hits, const std::optional<std::string>& chosen) {
    if (chosen)
        for (const auto& hit : hits)
            if (hit.id() == *chosen)
                return &hit;
    // The temporary list ends with this statement, but its front is a pointer into `hits` and
    // stays valid.
    if (auto safe = safeHits(hits); !safe.empty())
        return safe.front();
    if (auto review = reviewHits(hits); !review.empty())
        return review.front();
    return nullptr;
}

std::string hitSubtitle(const PresetHit& hit) {
    const std::string count = itemCount(static_cast<int64_t>(hit.nodes.size()), "item");
    return hit.rule.reviewOnly ? "Manage in its app · " + count : count;
}

std::string locationCount(int64_t count) {
    return itemCount(count, "location");
}

std::string scanLine(std::string_view rootPath, bool partial) {
    std::string_view name = corvand::lastPathComponent(rootPath);
    if (name.empty())
        name = rootPath; // the root folder "/" names itself
    std::string line = "· " + std::string(name);
    if (partial)
        line += " · partial scan";
    return line;
}

bool inCleanup(std::string_view nodePath, const std::vector<QueueItem>& queue) noexcept {
    for (const auto& item : queue) {
        const std::string_view queued = item.path;
        if (nodePath == queued)
            return true;
        // The length test makes the index of the separator valid. The separator test keeps
        // siblings apart: a queued "/a/lib" covers "/a/lib/x" but not "/a/library".
        if (nodePath.size() > queued.size() && nodePath.substr(0, queued.size()) == queued &&
            nodePath[queued.size()] == '/')
            return true;
    }
    return false;
}

} // namespace vellumin::clean
