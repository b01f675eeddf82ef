/*
 * Packs what a scan gathered into one result, adds up its warning counts and maps paths to nodes.
 */
#include "tree/ScanResult.h"

#include "common/StorageSum.h"

namespace corvand {

ScanResult ScanResult::make(FileTreePtr tree, FileNode* root, double duration, std::vector<std::string> warnings,
                            bool cancelled, std::optional<std::map<std::string, int64_t>> counts) {
    ScanResult result;
    result.tree = std::move(tree);
    result.root = root;
    result.duration = duration;
    result.cancelled = cancelled;
    if (counts) result.warningCounts = std::move(*counts);
    else result.warningCounts = {{"Other", static_cast<int64_t>(warnings.size())}};
    // Moved last, because the fallback above still reads how many texts there are.
    result.warnings = std::move(warnings);
    return result;
}

int64_t ScanResult::warningCount() const noexcept {
    int64_t total = 0;
    for (const auto& [category, count] : warningCounts) total = saturatingAdd(total, count);
    return total;
}

std::unordered_map<std::string, FileNode*> ScanResult::index() const {
    std::unordered_map<std::string, FileNode*> map;
    if (!root) return map;
    // emplace keeps the first node should the same path come up twice; the root is in the map too.
    for (FileNode* node : root->flattened(true)) map.emplace(node->path(), node);
    return map;
}

} // namespace corvand
