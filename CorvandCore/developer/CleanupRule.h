#pragma once
// A kind of clean-up candidate found in a scanned tree, and the nodes of one scan that belong to it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/RemovedPaths.h"
#include "tree/FileTree.h"

namespace corvand {

struct CleanupRule {
    std::string id;     // unique within its table; the identity of its hits
    std::string title;  // shown
    std::string symbol; // symbol image name
    std::string detail; // advice shown with a hit
    bool regenerable = false; // the tools that made the candidates make them again
    bool reviewOnly = false;  // may hold data of value: offered for review, never counted, never removed from here
    bool operator==(const CleanupRule&) const = default;
};

// A rule with its nodes from one finished scan. The nodes belong to `tree`, which the hit keeps alive; a hit never has
// an empty node list.
struct PresetHit {
    CleanupRule rule;
    std::vector<const FileNode*> nodes;
    FileTreePtr tree;

    const std::string& id() const noexcept { return rule.id; }
    // Sum of the nodes' allocated bytes, saturating.
    int64_t bytes() const noexcept;
    // The hit without the nodes `removed` covers, or nothing when none is left.
    std::optional<PresetHit> removing(const RemovedPaths& removed) const;
    // Listed among the safe hits: regenerable and not review-only.
    bool safe() const noexcept { return rule.regenerable && !rule.reviewOnly; }
};

} // namespace corvand
