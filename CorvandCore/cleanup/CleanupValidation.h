#pragma once
// The two guards between a confirmed cleanup and the file system: the stamps of targets and kept duplicates read
// again, and the move of one item into the freedesktop.org Trash.

#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <string>
#include <unordered_map>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "common/FileStamp.h"

namespace corvand {

class TrashFolderCache;

using StampsByPath = std::unordered_map<std::string, FileStamp>;

// Throws StorageError, first failure wins:
//   invalid("Protected cleanup target: " + path)            a target is protected, or equals a path of `protectedPaths`
//   changed("Cleanup target changed: " + path)              a target's stamp is gone or differs in any of six fields
//   changed("A duplicate keeper is missing or changed: " + keeper)
//   invalid("Cleanup would remove a duplicate keeper: " + keeper)   a keeper equals a target or lies inside one
// Any of the three may be empty. Protection is judged with `context` and without an application path.
void validateCleanup(const StampsByPath& targets, const StampsByPath& keepers,
                     const std::vector<std::string>& protectedPaths, const CleanupContext& context);

// How a kept duplicate's stamp is read again; may throw a StorageError of its own (a mount that does not answer).
using KeeperRead = std::function<std::optional<FileStamp>(const std::string& keeper)>;
// Throws changed("A duplicate keeper is missing or changed: " + keeper) for the first keeper whose stamp, read through
// `read`, is gone or differs.
void checkKeeperStamps(const StampsByPath& keepers, const KeeperRead& read = FileStamp::read);

// Seams for tests; production passes none.
struct TrashMoveSeams {
    std::function<void()> beforeMove; // runs after the .trashinfo was written, before the last identity check
    std::function<void()> afterMeasure; // the removal engine: runs after a trashed item was measured
    // Instead of fsync: 0 or an errno. `what` is "trashinfo" (the record), "info" (its folder) or "files" (the
    // Trash's files/ after the rename).
    std::function<int(int fd, std::string_view what)> flush;
};

// The name the move gives an item called `name` at its `attempt`-th try (1, 2 …): `name`, then "name.2", "name.3" …,
// cut at the front part so that ".trashinfo" still fits a file name.
std::string trashCandidateName(std::string_view name, int attempt);

// Moves the item at the absolute `path` into the Trash and returns its path inside the Trash (".../files/<name>").
// The item must still have the `expected` stamp. Steps: validate the target; open its parent without following links
// anywhere ("A parent folder changed or contains a symbolic link."); refuse network and FUSE storage ("Network storage
// is analysis-only. Use Files to manage files on this volume.") and read-only file systems ("Read-only volume. The
// file was not moved; permanent deletion is not supported."); find or create the Trash for the item's mount (home
// Trash on the home Trash's mount, else "<top>/.Trash/<uid>" or "<top>/.Trash-<uid>"); write the .trashinfo with
// O_EXCL under a free name; compare the item's stamp through the open parent once more ("Cleanup target changed: ");
// renameat from the open parent into files/. A name clash takes "name.2", "name.3" …; nothing is ever overwritten. A
// failed move removes its .trashinfo. The .trashinfo and the info/ folder are flushed before the rename, so a power
// loss never leaves an item in the Trash without its record, and files/ is flushed after it: a crash before the
// rename leaves at most a record whose item was never moved, which dropUnmovedTrashRecords clears. Throws StorageError, or std::system_error for a failing call.
// `cache`, when given, keeps the Trash folders of a run open between moves (the removal engine passes one per run).
std::string moveToTrash(const std::string& path, const FileStamp& expected, const CleanupContext& context,
                        const TrashMoveSeams& seams = {}, TrashFolderCache* cache = nullptr);

// After a crash in the middle of a move to the Trash: for `row` of a removal journal left "attempting" with method
// "trash" whose item still lies at its "original" path with the recorded "device" and "inode" (so the move never
// happened), removes the .trashinfo records that claim that item in its Trash and have no entry in files/. Such a
// record would otherwise show the desktop's Trash an item that is not there. Looks at the names the move would have
// tried ("name", "name.2" …) up to the first one free in both info/ and files/. Returns how many it removed; never
// throws.
int dropUnmovedTrashRecords(const std::map<std::string, std::string>& row, const CleanupContext& context);

} // namespace corvand
