#pragma once
// What the cleanup rules and the move to the Trash read besides the item's path, gathered once per staging call or
// removal run.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

class MountTable;
class OwnFiles;

struct CleanupContext {
    std::string home;                       // the user's home folder
    std::optional<std::string> application; // the application's install prefix: it and every folder holding it are
                                            // protected (items inside it are judged by the other rules)
    std::string supportFolder;              // the application's support folder (journals); empty: none
    std::vector<std::string> userFolders;   // the XDG user folders (Desktop, Documents …), absolute
    std::string homeTrash;                  // the home Trash folder, $XDG_DATA_HOME/Trash
    uint32_t uid = 0;                       // names the per-mount Trash folders ".Trash/<uid>", ".Trash-<uid>"
    // True for a path (comparison form) that may be deleted outright as junk. Empty: only items inside a Trash
    // folder. The junk feature installs its own.
    std::function<bool(std::string_view comparisonPath)> isJunkPath;
    // The mounts, for the per-mount Trash and the refusal of network and FUSE storage; nullptr: /proc/self/mountinfo
    // is read at each move.
    std::shared_ptr<const MountTable> mounts;
    // The program's own places for `home` (OwnFiles::forHome), found once; nullptr: found at each check.
    std::shared_ptr<const OwnFiles> ownFiles;
    // The clock of the Trash's DeletionDate (seconds since 1970); empty: the real time.
    std::function<int64_t()> now;

    // The context of this process: the XDG user folders from user-dirs.dirs (defaults when it is missing), the home
    // Trash from $XDG_DATA_HOME (default home/.local/share) and the program's own places, both resolved once, the
    // effective user id; mounts and clock left empty.
    static CleanupContext current(std::string home, std::optional<std::string> application = std::nullopt,
                                  std::string supportFolder = {});
};

} // namespace corvand
