#pragma once
// The user's own folders known by what they are: the device and inode of the home, of each account and XDG user folder
// and of every folder above one of them, so a place that reaches one under another spelling (a link, a bind mount, a
// second mount of the home) is still known for it. A folder on a mount that does not answer is known by its path alone
// (PlaceTable::holdsUserFolder): nothing is asked of that mount.

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace corvand {

class MountMap;
struct PlaceTable;

class OwnFolders {
public:
    OwnFolders() = default;
    // The identities of `folders` and of every folder above one, each asked of its mount only when that mount answers.
    OwnFolders(const std::vector<std::string>& folders, const MountMap& mounts);
    // The home and the user folders of `places`, and `more`.
    static OwnFolders of(const PlaceTable& places, const std::vector<std::string>& more, const MountMap& mounts);

    // True when the folder at `path` (itself, not what a link there leads to) is one of them: one lstat.
    bool contains(std::string_view path) const;

private:
    std::set<std::pair<dev_t, ino_t>> identities_;
};

} // namespace corvand
