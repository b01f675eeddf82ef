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
class ProtectedPlaces;
struct PlaceTable;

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
    // The table of places the startup folders are read from; nullptr: the default places of `home`
    // (PlaceTable::forHome without variables).
    std::shared_ptr<const PlaceTable> places;
    // The protected places of this context by identity (ProtectedPlaces::forContext), made once for a batch;
    // nullptr: made again by each verdict.
    std::shared_ptr<const ProtectedPlaces> protectedPlaces;

    // `places`, or the default places of `home`.
    PlaceTable placeTable() const;

    // The context for the table of places: its home and home Trash, the XDG user folders from its config home's
    // user-dirs.dirs (defaults when it is missing), the program's own places (OwnFiles::forPlaces), the effective user
    // id; mounts and clock left empty.
    static CleanupContext forPlaces(const PlaceTable& places, std::optional<std::string> application = std::nullopt,
                                    std::string supportFolder = {});
    // The same with `userFolders` as the user folders, user-dirs.dirs left unread (its folder did not answer).
    static CleanupContext forPlaces(const PlaceTable& places, std::optional<std::string> application,
                                    std::string supportFolder, std::vector<std::string> userFolders);
};

} // namespace corvand
