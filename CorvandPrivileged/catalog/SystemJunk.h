#pragma once
// The root helper's privileged operations on system junk: listing and measuring it, and removing what the
// application asks for after checking each item again against the catalog and its identity. Neither writes a log;
// the helper logs each removal result.

#include <chrono>
#include <functional>
#include <vector>

#include "catalog/SystemCatalog.h"
#include "protocol/WireRecords.h"

namespace corvand::SystemJunk {

// How long one helper call may work on the file system. A file system that stops answering (a dead network mount, a
// hung FUSE daemon) must not hold a worker for ever: the call stops at `deadline` and answers what it has.
struct CallLimit {
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
    bool passed() const { return now() >= deadline; }
};

// A scan's items, and whether it stopped at its limit before it had looked at everything.
struct SystemJunkScan {
    std::vector<SystemItem> items;
    bool stopped = false;
};

// The system junk of `catalog`: the folders caches, logs (in their order), varLog and deletedUsers, each listed
// directly and in ascending byte order of the names; every entry with a category, readable by lstat and with
// something reclaimable. A measurement that failed part-way still yields an item with what it counted. Names that
// are not valid UTF-8 are left out (they cannot cross the bus as JSON text). Unreadable or missing folders contribute
// nothing. An entry that is the root of another mount is left out without being looked at (its file system is never
// asked anything, so one that hangs cannot hold the scan); the same holds for every mount inside an entry (neither
// examined nor counted) and below a catalog folder (a rebuilt cache folder that is a mount point is not listed).
// Past the limit the scan stops: the item being measured is
// left out and the items before it are the answer. Never fails as a whole.
SystemJunkScan scan(const SystemCatalog& catalog, const CallLimit& limit);
std::vector<SystemItem> scan(const SystemCatalog& catalog);

// One result per request, in order, for the first 10,000 requests. A path without a category is refused ("Not in the
// system cleanup catalog."); otherwise corvand_remove removes it only when device and inode still match. A failure
// before anything was removed (no file and no folder) is refused, after something was removed failed ("Partly removed: ..."); bytes are the
// bytes freed either way. The root of another mount is refused ("It contains a mounted volume.") without being looked
// at, and a mount inside the item stays, unexamined, with the folders above it ("Partly removed: It contains a mounted
// volume."); once the limit has passed, every request not yet begun is refused ("Not attempted: the helper's time limit for
// this request passed.").
std::vector<PrivilegedResult> remove(const std::vector<PrivilegedRequest>& requests, const SystemCatalog& catalog,
                                     const CallLimit& limit = {});

} // namespace corvand::SystemJunk
