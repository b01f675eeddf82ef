#pragma once
// Hand-made levels over small in-memory trees for the engine's tests.

#include "diskmap/engine/MapScene.h"
#include "tree/testing/TreeBuilder.h"

namespace vellumin::diskmap::testing {

inline MapItem item(corvand::FileNode* node, MapItem::Role role, double x, double z, double w, double d,
                    double h = 0.3, int64_t bytes = 100) {
    MapItem it;
    it.node = it.target = node;
    it.role = role;
    it.x = x;
    it.z = z;
    it.w = w;
    it.d = d;
    it.h = h;
    it.bytes = bytes;
    it.label = node ? std::string(node->name()) : std::string();
    return it;
}

inline MapLevel level(corvand::FileNode* shown, std::vector<MapItem> regions, std::vector<MapItem> blocks,
                      std::vector<MapItem> tiles = {}, double width = 10, double depth = 6) {
    MapLevel l;
    l.focus = l.shown = shown;
    l.regions = std::move(regions);
    l.blocks = std::move(blocks);
    l.tiles = std::move(tiles);
    l.width = width;
    l.depth = depth;
    return l;
}

// Runs the scene until it is quiet (at most `limit` seconds of 1/60 s frames).
inline void settle(MapScene& scene, double limit = 10) {
    for (double t = 0; t < limit; t += 1.0 / 60)
        if (!scene.advance(1.0 / 60)) return;
}

} // namespace vellumin::diskmap::testing
