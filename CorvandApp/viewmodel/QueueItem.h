#pragma once
// One entry of the cleanup queue, identified by its path.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/DirectoryReview.h"
#include "common/FileStamp.h"
#include "cleanup/CopyGuard.h"

namespace vellumin {

struct QueueItem {
    std::string path;   // absolute path; the item's identity
    std::string name;   // shown in the queue
    int64_t bytes = 0;  // what removing it is expected to free
    corvand::FileStamp stamp; // taken when staged, compared again before anything is removed
    std::string reason; // why it was staged, e.g. "Selected in Explore"
    std::vector<std::string> warnings;
    std::optional<corvand::DirectoryReview> directoryReview; // a folder's contents when it was reviewed
    // The duplicate and similar-photo groups the item (or an item it now covers) was staged from, as their searches
    // found them: confirmation keeps one copy of each outside the queue, whatever searches ran since.
    std::vector<corvand::CopyGroupPtr> groups;
};

} // namespace vellumin
