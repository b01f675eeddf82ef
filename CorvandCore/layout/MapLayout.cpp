// Map layout: three nested treemaps over a folder.
//
// A level first decides where the space actually divides: effective() walks down through folders whose bytes sit
// almost entirely (98.5%) in their first child, so a focus like ~/Library → Caches → one app's cache opens at that
// cache. The folder reached is partitioned into region cells; every region folder is partitioned again into blocks
// inside its cell (leaving a margin so the region slab shows around them); every block that is large enough on the
// floor gets a small treemap of its own children as flat tiles on its roof. Items too small to see are folded into
// one "smaller items" box per partition, and every item gets at least a floor share of its partition's area, so a
// level stays readable however the bytes are spread.
//
// Cost: a level reads the children of the shown folder, of the region and block folders, and of the folders that
// effective() walks (at most 64 steps each); it never walks a whole subtree, except that of a shown folder with
// nothing of positive size to draw, whose files and folders are counted for its contents.

#include "layout/MapLayout.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "common/Format.h"
#include "common/StorageSum.h"
#include "tree/FileTree.h"

namespace corvand {

std::vector<MapItem> MapLevel::items() const {
    std::vector<MapItem> all;
    all.reserve(regions.size() + blocks.size() + tiles.size());
    all.insert(all.end(), regions.begin(), regions.end());
    all.insert(all.end(), blocks.begin(), blocks.end());
    all.insert(all.end(), tiles.begin(), tiles.end());
    return all;
}

namespace MapLayout {
namespace {

constexpr int kMaximumDescent = 64;
constexpr double kDescentShare = 0.985;

bool opensInto(const FileNode* node) noexcept { return node->isDirectory() && !node->isPackage(); }

} // namespace

FileNode* effective(FileNode* node, const Projection& projection) {
    FileNode* current = node;
    for (int steps = 0; steps < kMaximumDescent; ++steps) {
        if (!current->isDirectory() || projection.size(current) < 1) return current;
        FileNode* first = projection.firstChild(current);
        if (!first || !first->isDirectory() || first->isPackage()) return current;
        if (static_cast<double>(projection.size(first)) < kDescentShare * static_cast<double>(projection.size(current)) ||
            projection.files(first) < 1)
            return current;
        current = first;
    }
    return current;
}

std::vector<Entry> entries(FileNode* folder, const Projection& projection, double share, int64_t limit) {
    // The visible children of positive size, in Projection::children order: largest by the sizes the map shows. The
    // scan's own order is by allocated bytes, which is not that order for logical sizes (a sparse file is large and
    // holds few blocks), so the leaders are always selected here. Only the first few are looked at one by one (at most
    // max(limit, 8) + 1); of the rest only their number and sum matter, so the children are never sorted in full.
    std::vector<Entry> kept;
    if (projection.isMember(folder)) {
        for (FileNode* child : folder->children()) {
            const int32_t k = projection.memberOrdinal(child);
            if (k < 0 || !projection.visibleAt(k)) continue;
            const int64_t size = projection.sizeAt(k);
            if (size > 0) kept.push_back({child, size, 0});
        }
        const size_t leaders = std::min(kept.size(), static_cast<size_t>(std::max<int64_t>(limit, 8)) + 1);
        std::partial_sort(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(leaders), kept.end(),
                          [](const Entry& a, const Entry& b) {
                              return a.bytes != b.bytes ? a.bytes > b.bytes : a.node->name() < b.node->name();
                          });
    }
    const auto count = static_cast<int64_t>(kept.size());
    const double threshold = share * std::max(1.0, static_cast<double>(projection.size(folder)));
    int64_t n = std::min(count, limit);
    if (n < 1) {
        n = std::min<int64_t>(count, 8);
    } else {
        for (int64_t k = 0; k < n; ++k) {
            if (static_cast<double>(kept[static_cast<size_t>(k)].bytes) < threshold) {
                n = k == 0 ? std::min<int64_t>(count, 8) : k;
                break;
            }
        }
    }
    if (count - n == 1) ++n;
    std::vector<Entry> out(kept.begin(), kept.begin() + n);
    if (n < count) {
        int64_t folded = 0;
        for (auto i = static_cast<size_t>(n); i < kept.size(); ++i) folded = saturatingAdd(folded, kept[i].bytes);
        out.push_back({folder, folded, count - n});
    }
    return out;
}

std::vector<Cell> cells(const std::vector<Entry>& list, const Rect& rect, double floor) {
    if (list.empty()) return {};
    double total = 0;
    for (const Entry& e : list) total += static_cast<double>(e.bytes);
    if (!(total > 0)) return {};
    std::vector<double> weight(list.size());
    for (size_t i = 0; i < list.size(); ++i) weight[i] = std::max(static_cast<double>(list[i].bytes), floor * total);
    std::vector<size_t> order(list.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight[a] > weight[b]; });
    std::vector<double> sorted;
    sorted.reserve(order.size());
    for (size_t i : order) sorted.push_back(weight[i]);
    const std::vector<Rect> rects = Layouts::partition(sorted, rect);
    std::vector<Cell> out;
    out.reserve(order.size());
    const double last = static_cast<double>(order.size() - 1);
    for (size_t k = 0; k < order.size(); ++k)
        out.push_back({list[order[k]], rects[k], order.size() == 1 ? 0.0 : static_cast<double>(k) / last});
    return out;
}

std::string label(const FileNode* node, const FileNode* target, int64_t rest, const char* locale) {
    if (rest > 0) return formatInteger(rest, locale) + " smaller items";
    std::string text(node->name());
    if (node == target) return text;
    text += " \u203a ";
    if (target->parent() != node) text += "\u2026 \u203a ";
    text += target->name();
    return text;
}

namespace {

std::string counted(int64_t count, const char* singular, const char* locale) {
    return formatInteger(count, locale) + " " + singular + (count == 1 ? "" : "s");
}

} // namespace

std::string contents(const FileNode* folder, const Projection& projection, const char* locale) {
    // Where another volume is mounted and the scan did not enter, nothing is known of what it holds.
    const FileTree& tree = folder->owner();
    if (tree.separateVolume(folder)) return "Another volume \u00b7 not scanned";
    int64_t empty = 0, spaceless = 0, links = 0, folders = 0, volumes = 0;
    bool unreadable = false;
    std::vector<const FileNode*> pending{folder};
    while (!pending.empty()) {
        const FileNode* node = pending.back();
        pending.pop_back();
        unreadable = unreadable || node->denied();
        for (const FileNode* child : node->children()) {
            const int32_t k = projection.memberOrdinal(child);
            if (k < 0 || !projection.visibleAt(k)) continue;
            if (tree.separateVolume(child)) {
                ++volumes;
            } else if (child->isDirectory()) {
                ++folders;
                pending.push_back(child);
            } else if (child->isSymlink()) {
                ++links;
            } else if (child->ownLogical() == 0) {
                ++empty;
            } else {
                ++spaceless; // a further hard link, or a file without blocks of its own
            }
        }
    }
    std::vector<std::string> parts;
    if (empty > 0) parts.push_back(counted(empty, "empty file", locale));
    if (spaceless > 0) parts.push_back(counted(spaceless, "file", locale) + " taking no space");
    if (links > 0) parts.push_back(counted(links, "link", locale));
    if (volumes > 0) parts.push_back(counted(volumes, "other volume", locale) + " not scanned");
    // A folder this account may not read is no empty folder: what it holds is unknown.
    if (unreadable && parts.empty() && folders == 0) return "Contents could not be read";
    if (parts.empty() && !unreadable) return folders > 0 ? counted(folders, "empty folder", locale) : "Empty folder";
    if (folders > 0) parts.push_back(counted(folders, "folder", locale));
    if (unreadable) parts.push_back("some contents could not be read");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " \u00b7 ") + part;
    return text;
}

MapLevel make(FileNode* focus, const Projection& projection, double width, double depth) {
    MapLevel level;
    level.focus = focus;
    level.width = width;
    level.depth = depth;
    level.shown = effective(focus, projection);
    const Rect floorRect{-width / 2, -depth / 2, width, depth};

    struct Placement {
        Cell cell;
        Rect rect;
        FileNode* target;
        int branch;
    };
    std::vector<Placement> placements;

    const std::vector<Cell> regionCells = cells(entries(level.shown, projection, 0.012, 14), floorRect, 0.012);
    for (size_t r = 0; r < regionCells.size(); ++r) {
        const Cell& cell = regionCells[r];
        const int branch = static_cast<int>(r);
        FileNode* target = cell.entry.node;
        std::vector<Entry> inner;
        if (cell.entry.rest == 0) {
            target = effective(cell.entry.node, projection);
            if (opensInto(target)) inner = entries(target, projection, 0.014, 22);
        }
        if (inner.empty()) {
            placements.push_back({cell, cell.rect.inset(0.05, 0.05), target, branch});
            continue;
        }
        MapItem region;
        region.node = cell.entry.node;
        region.target = target;
        region.role = MapItem::Role::region;
        region.x = cell.rect.midX();
        region.z = cell.rect.midY();
        region.w = std::max(cell.rect.width - 0.1, 0.02);
        region.d = std::max(cell.rect.height - 0.1, 0.02);
        region.h = 0.06;
        region.bytes = cell.entry.bytes;
        region.label = label(cell.entry.node, target, 0);
        region.order = cell.order;
        region.branch = branch;
        level.regions.push_back(std::move(region));

        const Rect blockArea = cell.rect.inset(std::min(0.2 * cell.rect.width, 0.11), std::min(0.2 * cell.rect.height, 0.11));
        for (const Cell& block : cells(inner, blockArea, 0.014)) {
            FileNode* blockTarget = block.entry.rest > 0 ? block.entry.node : effective(block.entry.node, projection);
            placements.push_back({block,
                                  block.rect.inset(std::min(0.15 * block.rect.width, 0.025),
                                                   std::min(0.15 * block.rect.height, 0.025)),
                                  blockTarget, branch});
        }
    }

    int64_t largest = 1;
    for (const Placement& p : placements) largest = std::max(largest, p.cell.entry.bytes);

    for (const Placement& p : placements) {
        const Entry& entry = p.cell.entry;
        MapItem block;
        block.node = entry.node;
        block.target = p.target;
        block.role = MapItem::Role::block;
        block.x = p.rect.midX();
        block.z = p.rect.midY();
        block.w = std::max(p.rect.width, 0.02);
        block.d = std::max(p.rect.height, 0.02);
        block.h = std::sqrt(static_cast<double>(entry.bytes) / static_cast<double>(largest)) * 0.95 + 0.12;
        block.bytes = entry.bytes;
        block.label = label(entry.node, p.target, entry.rest);
        block.rest = entry.rest;
        block.order = p.cell.order;
        block.branch = p.branch;

        const double shorter = std::min(block.w, block.d);
        const bool tiled = entry.rest == 0 && opensInto(p.target) && shorter >= 0.42;
        const MapItem::Key standsOn{entry.node, false};
        const double bx = block.x, bz = block.z, bw = block.w, bd = block.d;
        level.blocks.push_back(std::move(block));
        if (!tiled) continue;

        const double margin = std::min(0.1 * shorter, 0.035);
        const std::vector<Cell> tileCells = cells(entries(p.target, projection, 0.05, 6), floorRect, 0.05);
        const double iw = bw - 2 * margin, id = bd - 2 * margin;
        const double cornerX = bx - iw / 2, cornerZ = bz - id / 2;
        for (const Cell& t : tileCells) {
            const double sw = t.rect.width / width * iw;
            const double sd = t.rect.height / depth * id;
            const double tm = std::min(0.1 * std::min(sw, sd), 0.012);
            MapItem tile;
            tile.node = t.entry.node;
            tile.target = t.entry.rest > 0 ? t.entry.node : effective(t.entry.node, projection);
            tile.role = MapItem::Role::tile;
            tile.x = cornerX + (t.rect.minX() + width / 2) / width * iw + sw / 2;
            tile.z = cornerZ + (t.rect.minY() + depth / 2) / depth * id + sd / 2;
            tile.w = std::max(sw - 2 * tm, 0.01);
            tile.d = std::max(sd - 2 * tm, 0.01);
            tile.h = 0.028;
            tile.bytes = t.entry.bytes;
            tile.label = label(t.entry.node, t.entry.node, t.entry.rest);
            tile.rest = t.entry.rest;
            tile.on = standsOn;
            tile.order = t.order;
            tile.branch = p.branch;
            level.tiles.push_back(std::move(tile));
        }
    }
    if (level.regions.empty() && level.blocks.empty() && level.shown->isDirectory() && projection.isMember(level.shown))
        level.contents = contents(level.shown, projection);
    return level;
}

} // namespace MapLayout
} // namespace corvand
