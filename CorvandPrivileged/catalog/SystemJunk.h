#pragma once
// The root helper's privileged operations on system junk: listing and measuring it, and removing what the
// application asks for after checking each item again against the catalog and its identity. Neither writes a log;
// the helper logs each removal result.

#include <vector>

#include "catalog/SystemCatalog.h"
#include "protocol/WireRecords.h"

namespace corvand::SystemJunk {

// The system junk of `catalog`: the folders caches, logs (in their order), varLog and deletedUsers, each listed
// directly and in ascending byte order of the names; every entry with a category, readable by lstat and with
// something reclaimable. A measurement that failed part-way still yields an item with what it counted. Names that
// are not valid UTF-8 are left out (they cannot cross the bus as JSON text). Unreadable or missing folders contribute
// nothing. Never fails as a whole.
std::vector<SystemItem> scan(const SystemCatalog& catalog);

// One result per request, in order, for the first 10,000 requests. A path without a category is refused ("Not in the
// system cleanup catalog."); otherwise corvand_remove removes it only when device and inode still match. A failure
// before anything was removed (no file and no folder) is refused, after something was removed failed ("Partly removed: ..."); bytes are the
// bytes freed either way.
std::vector<PrivilegedResult> remove(const std::vector<PrivilegedRequest>& requests, const SystemCatalog& catalog);

} // namespace corvand::SystemJunk
