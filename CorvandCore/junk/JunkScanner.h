#pragma once
// The junk scan and the re-checks around a clean-up.
//
// The scan looks one level into the fixed places of JunkLocations.h, turns each entry into a candidate of a
// category, then measures every candidate as a whole (never walking into it to list items) on two workers and
// returns a report whose groups follow the category table. System categories are not scanned here: the store adds
// them from the privileged helper.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "common/ScanControl.h"
#include "junk/DownloadUsage.h"
#include "junk/HeldFiles.h"
#include "junk/JunkReport.h"

namespace corvand::JunkScanner {

struct ScanOptions {
    std::unordered_set<std::string> running;     // identifiers of running applications, lower-cased
    std::map<std::string, std::string> appNames; // application identifier → name, for owners
    bool includeContainers = true;               // read ~/.var/app
    double now = 0;                              // the clock for old downloads; 0: the real time
    RecentUses recent;                           // the recently-used list; read from the home when empty
    int workers = 2;                             // measuring workers (1 when there is at most one candidate)
    // The processes whose open files mark caches in use, read once per scan for the context's user; nullptr: /proc.
    std::shared_ptr<const ProcessTable> processes;
};

// Scans the home folder of `context` (with its Trash folders and mounts). An app or developer cache that a process of
// the user holds a file open in, or an app cache whose application runs, is listed in use and not selected. `progress` is called once on this thread
// ("Listing locations", 0 of n) and then from the measuring workers, possibly two at a time. Never throws; a
// cancelled scan returns what was measured until then.
JunkReport scan(const CleanupContext& context, const ScanOptions& options, const ScanControl& control,
                const std::function<void(const JunkProgress&)>& progress);

// Sorts a selection (report order) into ready, gone, changed and in-use; system items are ready without a check;
// review-only items are never ready. `held` is the snapshot of open files taken for this preflight.
JunkPreflight preflight(const std::vector<JunkItem>& selection, const std::unordered_set<std::string>& running,
                        const HeldFiles& held);
// The item as it is now, or nothing when it is gone, measures 0 or the control was cancelled. System items come back
// unchanged.
std::optional<JunkItem> refreshed(const JunkItem& item, const std::unordered_set<std::string>& running,
                                  const HeldFiles& held, const ScanControl& control);
// Deletes one item of a "remove" category through the removal engine; throws StorageError invalid
// ("<name> must be moved to the Trash instead.") for any other, changed with the engine's text when it refuses.
void remove(const JunkItem& item, const CleanupContext& context);
// The reclaimable bytes of a path.
int64_t measureItem(const std::string& path, const ScanControl& control);

// "Last used <date>" style date: abbreviated, local time, no time of day.
std::string shortDate(double secondsSince1970);

} // namespace corvand::JunkScanner
