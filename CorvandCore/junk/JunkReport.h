#pragma once
// The values that carry junk between the scanner, the store and the screens: the removal kinds, the category table,
// one item, the items of a category, a whole report, the progress of a scan and the re-check before a clean-up.
//
// Everything here is a plain value built on worker threads and handed to the GUI thread as a copy; nothing is
// written to disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/RemovalTarget.h"
#include "cleanup/RemovedPaths.h"
#include "common/FileStamp.h"

namespace corvand {

// How the items of a category leave the disk. Raw values "remove", "trash", "reviewOnly", "system".
enum class JunkRemoval : uint8_t {
    remove,     // deleted outright by the removal engine; only device and inode are compared first
    trash,      // moved to the Trash; the whole stamp is compared and a folder's contents reviewed
    reviewOnly, // shown, never selected, never removed
    system,     // belongs to the whole system: measured, checked and removed by the privileged helper only
};
std::string_view rawValue(JunkRemoval removal) noexcept;

struct JunkCategory {
    std::string id;     // stable key that items refer to, e.g. "user-caches"
    std::string title;  // shown, and the reason given to the removal engine
    std::string symbol; // symbol image name
    std::string detail; // one or two sentences shown with the category
    JunkRemoval removal = JunkRemoval::trash;
    bool selectedByDefault = false;
    bool operator==(const JunkCategory&) const = default;
};

struct JunkItem {
    std::string path;  // absolute; the identity in selections and updates
    std::string name;  // last path component
    int64_t bytes = 0; // reclaimable: what removing it frees (data shared through hard links outside not counted)
    FileStamp stamp;   // identity and state when measured
    int64_t allocated = 0;
    std::string category;             // the id of its JunkCategory
    std::optional<std::string> owner; // ready to show: an application's name, a container id, "on <volume>" …
    bool inUse = false;               // its application was running when it was found or refreshed
    bool selectedByDefault = false;   // never set by the scanner for an item in use
    std::optional<std::string> note;  // an extra line: why it is listed, or a warning
    bool operator==(const JunkItem&) const = default;
};

struct JunkProgress {
    int checked = 0;     // items measured so far
    int total = 0;       // items to measure
    int64_t found = 0;   // reclaimable bytes measured so far
    std::string current; // "Listing locations", then the owner or name of the item just measured
    double fraction() const noexcept { return total < 1 ? 0.0 : static_cast<double>(checked) / total; }
    bool operator==(const JunkProgress&) const = default;
};

struct JunkGroup {
    JunkCategory category;
    std::vector<JunkItem> items;
    const std::string& id() const noexcept { return category.id; }
    int64_t bytes() const noexcept; // saturating sum of the items' bytes
};

// The result of one junk scan. Groups follow the category table, each category at most once, none empty; items of a
// group are sorted by bytes, largest first, ties in their earlier order.
struct JunkReport {
    std::vector<JunkGroup> groups;
    double date = 0;                  // when the scan finished, seconds since 1970
    double duration = 0;              // seconds the scan took, on the monotonic clock
    std::vector<std::string> skipped; // "Couldn’t read ~/<location>", at most 50
    // Places passed over because their mount does not answer, one line a mount ("Trash folders on “share” weren’t
    // checked: it isn’t responding."): said to the user when the scan is shown.
    std::vector<std::string> notes;

    std::vector<JunkItem> items() const;
    int64_t bytes() const noexcept; // saturating sum of the groups' sums

    // A new report that also holds `added` (items of unknown categories dropped, duplicates not removed).
    JunkReport merging(const std::vector<JunkItem>& added) const;
    // A new report without the items `removed` covers and with `refreshed` items in place of their old versions (a
    // refreshed item wins over a removed path; refreshed items not in the report are ignored).
    JunkReport updating(const RemovedPaths& removed, const std::vector<JunkItem>& refreshed) const;
};

// A selection sorted just before a clean-up.
struct JunkPreflight {
    std::vector<JunkItem> ready;          // may be cleaned now
    std::vector<RemovalTarget> targets;   // checked targets of the ready items that are not system items, same order
    std::vector<JunkItem> gone;           // no longer on disk
    std::vector<JunkItem> changed;        // replaced, changed, not reviewable, or review-only
    std::vector<JunkItem> inUse;          // their application started since they were found
    std::vector<JunkItem> held() const;   // changed followed by inUse
};

namespace JunkScanner {

// The category table; its order is the order of groups in every report.
const std::vector<JunkCategory>& categories();
// The row whose id equals `id` exactly, or nullptr.
const JunkCategory* category(std::string_view id);

} // namespace JunkScanner

// Sorts items by bytes, largest first, keeping the order of equal ones.
void sortJunkItems(std::vector<JunkItem>& items);

} // namespace corvand
