/*
 * Shapes the items of a junk scan into a report and keeps that report in order as items are added,
 * refreshed or removed. Items are bucketed by category id, emitted in the order of the static
 * category table and sorted by size within each group. Merging flattens the existing groups and
 * regroups everything, while updating walks the groups in place, so both keep the table order.
 * Neither changes the report it is called on. Totals are recomputed from the items on each call,
 * so no stored sum can go stale.
 */
#include "junk/JunkReport.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

namespace corvand {

namespace {

// An addition can overflow only when both operands have the same sign, so the sign of value alone
// tells which limit was passed. With sum 5 below the maximum and value 10, the result is the
// maximum rather than a wrapped negative number.
int64_t saturatingAdd(int64_t sum, int64_t value) noexcept {
    int64_t result = 0;
    if (__builtin_add_overflow(sum, value, &result))
        return value > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

// Groups items by category in table order, each group sorted; items of unknown categories are dropped.
std::vector<JunkGroup> groupInTableOrder(const std::vector<JunkItem>& items) {
    // The map has no useful order of its own; the walk over the table below gives the groups
    // theirs, and an id without a row there is never looked up.
    std::unordered_map<std::string, std::vector<JunkItem>> buckets;
    for (const auto& item : items)
        buckets[item.category].push_back(item);
    std::vector<JunkGroup> groups;
    for (const auto& row : JunkScanner::categories()) {
        auto found = buckets.find(row.id);
        if (found == buckets.end() || found->second.empty())
            continue;
        sortJunkItems(found->second);
        // The sort has to come first, because this moves the items out and leaves the bucket
        // empty.
        groups.push_back(JunkGroup{row, std::move(found->second)});
    }
    return groups;
}

} // namespace

std::string_view rawValue(JunkRemoval removal) noexcept {
    switch (removal) {
    case JunkRemoval::remove: return "remove";
    case JunkRemoval::trash: return "trash";
    case JunkRemoval::reviewOnly: return "reviewOnly";
    case JunkRemoval::system: return "system";
    }
    // Reached only for a value outside the enumerators.
    return "trash";
}

void sortJunkItems(std::vector<JunkItem>& items) {
    // The comparison must stay strict: with >= equal sizes would each precede the other, which
    // std::stable_sort does not allow. Sizes 5 (first), 9, 5 (second) become 9, 5 (first), 5
    // (second).
    std::stable_sort(items.begin(), items.end(), [](const JunkItem& a, const JunkItem& b) { return a.bytes > b.bytes; });
}

int64_t JunkGroup::bytes() const noexcept {
    int64_t sum = 0;
    for (const auto& item : items)
        sum = saturatingAdd(sum, item.bytes);
    return sum;
}

std::vector<JunkItem> JunkReport::items() const {
    std::vector<JunkItem> all;
    for (const auto& group : groups)
        all.insert(all.end(), group.items.begin(), group.items.end());
    return all;
}

int64_t JunkReport::bytes() const noexcept {
    int64_t sum = 0;
    for (const auto& group : groups)
        sum = saturatingAdd(sum, group.bytes());
    return sum;
}

JunkReport JunkReport::merging(const std::vector<JunkItem>& added) const {
    std::vector<JunkItem> all = items();
    // Existing items go in ahead of the added ones, so they stay first where sizes are equal.
    all.insert(all.end(), added.begin(), added.end());
    // The values are matched to the fields by position, so this list must follow the declaration
    // order in JunkReport.
    JunkReport report{{}, date, duration, skipped, notes};
    report.groups = groupInTableOrder(all);
    return report;
}

JunkReport JunkReport::updating(const RemovedPaths& removed, const std::vector<JunkItem>& refreshed) const {
    // Holds pointers into refreshed, valid because that vector is not changed during the call.
    std::unordered_map<std::string, const JunkItem*> byPath;
    for (const auto& item : refreshed)
        byPath[item.path] = &item; // the later one wins
    JunkReport report{{}, date, duration, skipped, notes};
    for (const auto& group : groups) {
        JunkGroup kept{group.category, {}};
        for (const auto& item : group.items) {
            if (auto found = byPath.find(item.path); found != byPath.end())
                kept.items.push_back(*found->second);
            else if (removed.isEmpty() || !removed.covers(item.path))
                kept.items.push_back(item);
        }
        if (kept.items.empty())
            continue;
        // A refreshed size can change the order: an item that shrank from 900 to 100 must now
        // follow one of 500.
        sortJunkItems(kept.items);
        report.groups.push_back(std::move(kept));
    }
    return report;
}

std::vector<JunkItem> JunkPreflight::held() const {
    std::vector<JunkItem> all = changed;
    all.insert(all.end(), inUse.begin(), inUse.end());
    return all;
}

namespace JunkScanner {

// Broken preferences, Mail downloads and device backups have no counterpart here and are left out of the table.
const std::vector<JunkCategory>& categories() {
    // Built once, on first use, and never changed, so pointers to its rows stay valid for later
    // callers. An item whose category matches no id here disappears when a report is grouped.
    static const std::vector<JunkCategory> table{
        {"user-caches", "App caches", "archivebox.fill",
         "Data apps store to load faster. Apps rebuild it when needed. Caches of running apps aren’t selected.",
         JunkRemoval::remove, true},
        {"user-logs", "Logs & crash reports", "doc.text.fill",
         "Diagnostic logs and crash reports written by apps and the system. Nothing depends on them.",
         JunkRemoval::remove, true},
        {"developer", "Developer caches", "hammer.fill",
         "Package manager and build tool caches. Stop builds first; the next build may take longer.",
         JunkRemoval::remove, true},
        {"installers", "Installers", "shippingbox.fill",
         "Disk images and installer packages in Downloads. Keep any you still need to install.", JunkRemoval::trash,
         false},
        {"old-downloads", "Old downloads", "arrow.down.circle.fill",
         "Files in Downloads you haven’t opened in over three months. Check each one; some may be the only copy.",
         JunkRemoval::trash, false},
        {"system-caches", "System caches", "internaldrive.fill",
         "Downloaded packages and the font and manual indexes the system rebuilds by itself. Data that services keep "
         "with their caches is never touched.",
         JunkRemoval::system, true},
        {"system-logs", "System logs & crash reports", "doc.text.fill",
         "Logs and crash reports written for all users.", JunkRemoval::system, true},
        {"rotated-logs", "Old system logs", "clock.arrow.circlepath",
         "Archived copies of system logs. The current logs are never touched.", JunkRemoval::system, true},
        {"deleted-users", "Deleted user archives", "person.crop.circle.badge.xmark",
         "Disk images the system kept when a user account was deleted. They can hold that person’s files; removing "
         "one is permanent.",
         JunkRemoval::system, false},
        {"trash", "Trash", "trash.fill",
         "Items already in the Trash on this computer and connected drives. Emptying it permanently deletes them.",
         JunkRemoval::remove, false},
    };
    return table;
}

const JunkCategory* category(std::string_view id) {
    for (const auto& row : categories())
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace JunkScanner

} // namespace corvand
