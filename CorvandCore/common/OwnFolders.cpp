/*
 * Records the device and inode of each given folder and of its ancestors up to the root when
 * constructed, then answers lookups by comparing a path's own pair with that set, so a folder
 * recreated later under a new inode no longer matches.
 */
#include "common/OwnFolders.h"

#include <sys/stat.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"

namespace corvand {

OwnFolders::OwnFolders(const std::vector<std::string>& folders, const MountMap& mounts) {
    for (const std::string& folder : folders)
        forEachEnclosing(normalizedPath(folder), [&](std::string_view enclosing) {
            // The folders were resolved when they entered: asked of the mount holding each, bounded there when it
            // may stop answering.
            const auto identity = mounts.withinHolderOf(enclosing, [path = std::string(enclosing)] {
                struct stat s {};
                return ::stat(path.c_str(), &s) == 0 ? std::optional(std::pair(s.st_dev, s.st_ino)) : std::nullopt;
            });
            // The outer optional is empty when the mount gave no answer, the inner one when stat
            // failed; either way this folder is left out and the walk goes on to its parent.
            if (identity && *identity) identities_.insert(**identity);
            return true;
        });
}

OwnFolders OwnFolders::of(const PlaceTable& places, const std::vector<std::string>& more, const MountMap& mounts) {
    std::vector<std::string> folders = places.userFolders;
    folders.push_back(places.home);
    folders.insert(folders.end(), more.begin(), more.end());
    return OwnFolders(folders, mounts);
}

bool OwnFolders::contains(std::string_view path) const {
    if (identities_.empty()) return false;
    struct stat s {};
    return ::lstat(std::string(path).c_str(), &s) == 0 && S_ISDIR(s.st_mode) &&
           identities_.contains({s.st_dev, s.st_ino});
}

} // namespace corvand
