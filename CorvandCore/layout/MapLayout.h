#pragma once
// One level of the three-dimensional storage map: the folder in focus cut into nested treemap rectangles at three
// depths — regions (its largest items), blocks (the largest items inside each region) and tiles (the largest items
// inside each large block) — each rectangle a box with a footprint on the floor, a height and a label.
//
// A pure function of the tree and the projection: nothing is cached or written, any thread may build levels. Lengths
// are in floor units; the map view lays out a floor 10 wide, and the fixed sizes below (0.42, 0.11, 0.06 …) are meant
// for that scale. The floor is centred on the origin; a rectangle's x runs along the floor's width, its y along the
// floor's depth (a box's z).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "layout/Layouts.h"
#include "projection/Projection.h"

namespace corvand {

struct MapItem {
    enum class Role { region = 1, block = 2, tile = 3 };

    // A box's identity across levels: the node object (not its path) and whether the box is a folded one.
    struct Key {
        const FileNode* id = nullptr;
        bool rest = false;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const noexcept {
            return std::hash<const FileNode*>{}(key.id) ^ (key.rest ? 0x9e3779b97f4a7c15ull : 0);
        }
    };

    FileNode* node = nullptr;   // what the box stands for; for a folded box the folder whose small children it holds
    FileNode* target = nullptr; // what it leads to: node, or the deeper folder effective() reaches from it
    Role role = Role::block;
    double x = 0, z = 0;        // centre of the footprint
    double w = 0, d = 0;        // footprint extents along x and z
    double h = 0;               // height
    int64_t bytes = 0;          // projected bytes of node, or the sum of the folded items
    std::string label;
    int64_t rest = 0;           // items folded into this box; 0 for a plain box, never 1
    std::optional<Key> on;      // for a tile, the key of the block it stands on
    double order = 0;           // rank within its own partition, 0 (largest) to 1 (smallest)
    int branch = 0;             // index of the region rectangle it lies in

    // The role with raw value 1, 2 or 3; nothing for any other value.
    static std::optional<Role> roleFromRawValue(int raw) noexcept {
        if (raw < 1 || raw > 3) return std::nullopt;
        return static_cast<Role>(raw);
    }

    Key key() const noexcept { return {node, rest > 0}; }
    // A plain box that leads to a folder.
    bool opens() const noexcept { return rest == 0 && target && target->isDirectory(); }
};

struct MapLevel {
    FileNode* focus = nullptr; // the folder asked for
    FileNode* shown = nullptr; // the folder laid out: effective(focus)
    std::vector<MapItem> regions, blocks, tiles;
    double width = 0, depth = 0;
    // For a folder with nothing of positive size to draw: what it holds (MapLayout::contents), for the map to say
    // instead of showing a bare board. Empty when the level has boxes, or shows a file or a node outside the
    // projection.
    std::string contents;

    // Regions, then blocks, then tiles.
    std::vector<MapItem> items() const;
};

namespace MapLayout {

// One candidate for a partition: a child with its projected bytes (rest 0), or a folded entry standing for `rest`
// small children of the folder `node` with their summed bytes.
struct Entry {
    FileNode* node = nullptr;
    int64_t bytes = 0;
    int64_t rest = 0;
    bool operator==(const Entry&) const = default;
};

// One placed entry.
struct Cell {
    Entry entry;
    Rect rect;
    double order = 0;
};

// The level for `focus` on a floor of `width` × `depth`. A focus that is a file, outside the projection or without
// children of positive size gives a level with `shown` set and no boxes; for a folder its `contents` then say what
// the folder holds.
MapLevel make(FileNode* focus, const Projection& projection, double width, double depth);

// The folder a level for `node` shows: starting at the node, it moves into the first visible child while that child
// is a folder, not a package, holds at least one shown file and at least 98.5% of the current folder's bytes; at
// most 64 steps.
FileNode* effective(FileNode* node, const Projection& projection);

// The visible children of positive size of `folder`, the small ones folded: children are listed while they reach
// `share` of the folder's size, up to `limit`; when even the largest falls short, up to 8 are listed. The rest goes
// into one folded entry, never holding a single item.
std::vector<Entry> entries(FileNode* folder, const Projection& projection, double share, int64_t limit);

// The entries placed in `rect`, weighted by bytes but never below `floor` × the total, larger weights first (equal
// weights keep their list order); each cell's order runs from 0 to 1.
std::vector<Cell> cells(const std::vector<Entry>& entries, const Rect& rect, double floor);

// The text of a box: "<n> smaller items" (n with the locale's grouping) for a folded box; the name when node is the
// target; "node › target" when the target is a child of node, else "node › … › target". `locale` names an ICU
// locale; nullptr is the current one.
std::string label(const FileNode* node, const FileNode* target, int64_t rest, const char* locale = nullptr);

// What a folder whose bytes leave nothing to draw holds, counting the shown files and folders below it: "<n> empty
// files", "<n> files taking no space" (further hard links, files without blocks of their own), "<n> links", then
// "<v> other volumes not scanned" (mount points the scan did not enter), "<m> folders", joined by " · "; "<m> empty
// folders" when it holds only folders, "Empty folder" when it holds nothing, "Another volume · not scanned" when it is
// itself such a mount point; a folder that could not be read (it, or a folder below it, is denied) is never called empty: "Contents
// could not be read" when nothing else is known, else " · some contents could not be read" ends the text. One of
// each is singular ("1 empty file"); numbers are grouped as `locale` says (nullptr: the current
// locale). Reads the folder's whole subtree.
std::string contents(const FileNode* folder, const Projection& projection, const char* locale = nullptr);

} // namespace MapLayout
} // namespace corvand
