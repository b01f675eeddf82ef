#pragma once
// One set of scanned files with byte-identical contents, and the rules that pick the copy to keep by default, count
// what removing the other copies frees and shrink the set after a cleanup.
//
// A group points into the scanned tree it was found in; whoever holds a group keeps that tree alive (the store clears
// its groups together with the shown scan). Every operation here is pure and may run on any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/RemovedPaths.h"
#include "tree/FileNode.h"

namespace corvand {

struct KeeperRank {
    bool trashed = false;   // it is an item of one of the user's Trash folders: already on its way out
    bool copyName = false;  // the name (without its extension) reads like a copy: "x copy", "x (2)", "Copy of x" …
    bool transient = false; // a folder above it is a download, cache, temporary or Trash folder (transientFolder)
    int depth = 0;          // the number of folders above it
};

// True for the lower-case name of a folder where files only pass through: downloads, caches (".cache" too),
// temporary folders, and every spelling of a Trash folder (".trash", "trash", ".trash-<uid>").
bool isTransientFolderName(std::string_view lowered);

struct DuplicateGroup {
    std::string id;                    // SHA-256 of the contents, 64 lower-case hexadecimal digits
    std::vector<const FileNode*> nodes; // at least two, by path ascending (plain byte order)
    // The user's Trash folders (cleanup comparison form) as the search found them; shared by every group of a search.
    // A copy in one is already on its way out: it is never a keeper while a copy outside every Trash exists, and it
    // is not an extra copy (no saving, nothing to stage).
    std::shared_ptr<const std::vector<std::string>> trashFolders;

    // `trashFolders` in cleanup comparison form; a node inside the "files" folder of one is `trashed`.
    static KeeperRank keeperRank(const FileNode& node, const std::vector<std::string>& trashFolders = {});

    // True when `path` is an item of one of `trashFolders` (inside its "files" folder), compared in cleanup form.
    bool inTrash(std::string_view path) const;
    // True when at least two copies lie outside every Trash folder: one to keep and one extra. A group without is
    // no longer a set of duplicates the user has.
    bool hasExtraCopies() const;

    // The copy to keep by default: the first by (not in a Trash folder, not a copy name, not in a transient folder,
    // earlier creation date when both dates are known and differ, fewer folders above it, path), nullptr for a group
    // without nodes.
    const FileNode* suggestedKeeper() const;
    // The same among the copies for which `passOver` is false; nullptr when it passes over every copy.
    const FileNode* suggestedKeeper(const std::function<bool(const FileNode&)>& passOver) const;
    // The allocated bytes of every node outside the Trash folders whose path differs from `keeping` (default: the
    // suggested keeper's path), saturating at the largest signed 64-bit value. A path outside the group leaves every
    // such node counted.
    int64_t candidateBytes(const std::optional<std::string>& keeping = std::nullopt) const;
    // The group without the nodes that `removed` covers (each path in cleanup comparison form); nothing when fewer
    // than two nodes remain. An empty set keeps every node.
    std::optional<DuplicateGroup> removing(const RemovedPaths& removed) const;

    // The path of `kept` when it names a member of the group outside the Trash folders, else the suggested keeper's
    // path (empty for an empty group). Staging uses this form so no call can stage every copy of a group.
    std::string keeperPath(const std::optional<std::string>& kept) const;
    bool contains(const std::string& path) const;

    friend bool operator==(const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.id == b.id && a.nodes == b.nodes;
    }
};

} // namespace corvand
