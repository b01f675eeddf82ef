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

// The device and inode of a folder.
struct FolderIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FolderIdentity&) const = default;
};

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
    // The folders that held the item when it was staged, nearest first, as the system reaches each folder of its
    // path: the item is the entry `name` of the first whatever spelling named it (QueueIdentity). Empty for an item
    // whose folders could not be read; it is then known by its path alone.
    std::vector<FolderIdentity> within;
};

} // namespace vellumin
