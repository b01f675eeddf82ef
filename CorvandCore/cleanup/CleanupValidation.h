#pragma once
// The two guards between a confirmed cleanup and the file system: the stamps of targets and kept duplicates read
// again, and the move of one item into the freedesktop.org Trash.

#include <functional>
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

// Seams for tests; production passes none.
struct TrashMoveSeams {
    std::function<void()> beforeMove; // runs after the .trashinfo was written, before the last identity check
};

// Moves the item at the absolute `path` into the Trash and returns its path inside the Trash (".../files/<name>").
// The item must still have the `expected` stamp. Steps: validate the target; open its parent without following links
// anywhere ("A parent folder changed or contains a symbolic link."); refuse network and FUSE storage ("Network storage
// is analysis-only. Use Files to manage files on this volume.") and read-only file systems ("Read-only volume. The
// file was not moved; permanent deletion is not supported."); find or create the Trash for the item's mount (home
// Trash on the home Trash's mount, else "<top>/.Trash/<uid>" or "<top>/.Trash-<uid>"); write the .trashinfo with
// O_EXCL under a free name; compare the item's stamp through the open parent once more ("Cleanup target changed: ");
// renameat from the open parent into files/. A name clash takes "name.2", "name.3" …; nothing is ever overwritten. A
// failed move removes its .trashinfo. Throws StorageError, or std::system_error for a failing call.
// `cache`, when given, keeps the Trash folders of a run open between moves (the removal engine passes one per run).
std::string moveToTrash(const std::string& path, const FileStamp& expected, const CleanupContext& context,
                        const TrashMoveSeams& seams = {}, TrashFolderCache* cache = nullptr);

} // namespace corvand
