#pragma once
// A kind of clean-up candidate found in a scanned tree, and the nodes of one scan that belong to it.
//
// A rule names and describes its candidates and says how far they can be trusted (`regenerable`, `reviewOnly`). The
// developer clean-up matches its rules by location and leaves the matching fields empty; the general presets of
// CleanupRule::all() match by folder name, path fragment and file extension, through matches() and findPresets().

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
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
    std::unordered_set<std::string> directories; // lower-case folder names that match
    std::vector<std::string> pathFragments;      // lower-case texts matched anywhere in a lower-cased path, in order
    std::unordered_set<std::string> extensions;  // lower-case file extensions (no dot) that match

    CleanupRule() = default;
    // A rule that matches by location only (its matching fields stay empty).
    CleanupRule(std::string id, std::string title, std::string symbol, std::string detail, bool regenerable,
                bool reviewOnly);
    // A rule that matches by folder names and path fragments (both lower-cased here, fragments in order) and by
    // extensions (taken as given, so they must be lower case).
    CleanupRule(std::string id, std::string title, std::string symbol, std::string detail,
                const std::vector<std::string>& dirs, const std::vector<std::string>& paths,
                const std::vector<std::string>& ext, bool regenerable, bool reviewOnly);

    bool operator==(const CleanupRule&) const = default;

    // Whether `node` belongs to the rule, the first decision winning: a symbolic link never does; a folder whose
    // lower-cased name is among `directories` does; any node whose lower-cased path contains a fragment does; any
    // other folder does not; a file does exactly when its extension (after the last ".", lower-cased; empty without
    // a ".") is among `extensions`, so a file named ".mov" has the extension "mov".
    bool matches(const FileNode& node) const;

    // The eleven general presets, built once and never changed: every one review-only and not regenerable, with
    // folder names and extensions only.
    static const std::vector<CleanupRule>& all();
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

// The preset hits of the tree below `root` (held by `tree`; the root itself is never a candidate): for each rule of
// CleanupRule::all() the outermost matching nodes with at least one allocated byte, in pre-order (a node may be in
// the hits of several rules); hits larger first, equal sizes in table order; a rule that matched nothing has none.
// The tree is listed once and the list walked once per rule.
std::vector<PresetHit> findPresets(const FileTreePtr& tree, const FileNode* root);

} // namespace corvand
