#pragma once
// Developer clean-up candidates in a scanned tree: tool caches and logs at fixed places in the home folder, and
// dependency and build folders beside a project manifest anywhere in the tree.
//
// Paths, flags and sizes all come from the tree, so a place the scan did not see is not found; the disk is asked only
// what a would-be hit is (one lstat), so the user's own folders are known under any spelling.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ScanControl.h"
#include "developer/CleanupRule.h"
#include "common/PlaceTable.h"
#include "tree/FileTree.h"

namespace corvand::DeveloperCleanup {

// The locations of every category, relative to the home folder, in table order (distinct and none inside another); a
// "*" component stands for any one name (each IDE's folder of JetBrains).
std::vector<std::string_view> locations();

// The hits of the tree below `root` (held by `tree`) for the table of places: each location where the table puts it
// (a location below ".cache" or ".local/share" in the cache or data home, wherever the variables put them). At most
// one per category; never the home, one of the table's userFolders or a folder above one (by path or by identity);
// nodes sorted by path, hits not review-only first, then larger first, then by id. Empty when `control` is cancelled.
std::vector<PresetHit> find(const FileTreePtr& tree, const FileNode* root, const PlaceTable& places,
                            const ScanControl& control);
// The same for the default places of the home folder `home` (no variables).
std::vector<PresetHit> find(const FileTreePtr& tree, const FileNode* root, const std::string& home,
                            const ScanControl& control);
// The saturating sum of the hits that are not review-only.
int64_t candidateBytes(const std::vector<PresetHit>& hits);

} // namespace corvand::DeveloperCleanup
