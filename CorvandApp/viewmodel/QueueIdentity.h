#pragma once
// One queue item per file-system entry, whatever spelling named it: a second mount of a folder, or a link on the way
// to it, gives the same entry another path, and the queue must neither count it twice nor move it twice.

#include <string>
#include <unordered_map>
#include <vector>

#include "viewmodel/QueueItem.h"

namespace vellumin {

// The folders holding the items of one staging batch, read once each (stat, following links on the way, as a path
// reaches them). One thread; lives for one batch.
class ContainingFolders {
public:
    // The identities of the folders that hold `path` (absolute, standardised), nearest first up to "/"; it stops at
    // the first folder that cannot be read. Empty for "/".
    const std::vector<FolderIdentity>& of(const std::string& path);

private:
    std::unordered_map<std::string, std::vector<FolderIdentity>> byFolder_;
};

// Drops, in place, each item of `working` (the queue, then the newly staged items) that another item already is or
// holds by identity: the same entry (its `name` in the same folder) as an earlier item, or lying inside an item that
// is a folder (its identity among `within`). The item kept takes over the dropped one's copy groups. Items without
// `within` are left to the comparison of paths. Costs a few lookups an item.
void dropSecondSpellings(std::vector<QueueItem>& working);

} // namespace vellumin
