#include "diskmap/MapOverlays.h"

#include <algorithm>

#include "kit/TextHelpers.h"

namespace vellumin::diskmap {

std::vector<Crumb> crumbTrail(const AppStore& store, corvand::FileNode* focus, corvand::FileNode* shown) {
    std::vector<corvand::FileNode*> trail;
    if (!focus) return {};
    std::vector<corvand::FileNode*> chain = focus->ancestors();
    size_t start = 0;
    if (store.scan->has_value() && (*store.scan)->root) {
        const std::string root = (*store.scan)->root->path();
        start = chain.size();
        for (size_t i = 0; i < chain.size(); ++i) {
            const std::string path = chain[i]->path();
            if (root == "/" || path == root || path.rfind(root + "/", 0) == 0) {
                start = i;
                break;
            }
        }
    }
    trail.assign(chain.begin() + static_cast<std::ptrdiff_t>(start), chain.end());
    size_t belowFrom = trail.size();
    if (shown && shown != focus) {
        std::vector<corvand::FileNode*> below;
        for (corvand::FileNode* n = shown; n && n != focus; n = n->parent()) below.push_back(n);
        std::reverse(below.begin(), below.end());
        trail.insert(trail.end(), below.begin(), below.end());
    }
    std::vector<size_t> indices;
    const bool elided = trail.size() >= 6;
    if (!elided) {
        for (size_t i = 0; i < trail.size(); ++i) indices.push_back(i);
    } else {
        indices = {0, trail.size() - 3, trail.size() - 2, trail.size() - 1};
    }
    std::vector<Crumb> out;
    for (size_t k = 0; k < indices.size(); ++k) {
        corvand::FileNode* node = trail[indices[k]];
        Crumb crumb;
        crumb.node = node;
        crumb.title = visibleText(node->name());
        crumb.separator = k == 0 ? "" : (k == 1 && elided) ? "› … ›" : "›";
        crumb.style = node == shown ? Crumb::Style::current
                      : indices[k] >= belowFrom ? Crumb::Style::muted
                                                : Crumb::Style::accent;
        out.push_back(std::move(crumb));
    }
    return out;
}

std::vector<LegendRow> legendRows(const AppStore& store) {
    const std::string& mode = *store.colorMode;
    if (mode == "By age")
        return {{ramp(2), "Changed this month"}, {ramp(0), "This year"}, {ramp(5), "Over a year ago"}};
    if (mode == "By folder" || store.category->has_value()) return {};
    std::vector<std::pair<corvand::FileKind, int64_t>> kinds;
    for (const auto& [kind, bytes] : store.summary->kinds)
        if (bytes > 0) kinds.emplace_back(kind, bytes);
    std::stable_sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<LegendRow> rows;
    for (size_t i = 0; i < kinds.size() && i < 6; ++i)
        rows.push_back({kindColour(kinds[i].first), std::string(corvand::label(kinds[i].first))});
    return rows;
}

} // namespace vellumin::diskmap
