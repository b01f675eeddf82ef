#pragma once
// The storage map's scene as plain numbers: the boxes of the level on screen (sprites), how a new level takes over
// from the previous one, the colour of every box, and the per-frame animation under a clock that the caller drives.
//
// The method: every box is a sprite keyed by its item's key (node identity + folded flag), so the same folder keeps
// its box from level to level. Entering a level relates the old board to the new one (identity, a zoom into a box of
// the old level, a zoom out of the new level's box, or nothing), carries the footprints of new boxes back into the old
// board and the footprints of leaving boxes forward into the new one, and starts a transition. Positions then follow
// a cubic ease-in-out over the transition (geometric per axis for a zoom, so the apparent scale changes at a constant
// rate); every other quantity (height, sink, ride, lift, glow, colour) approaches its goal exponentially with a fixed
// time constant. Nothing here knows about windows, GL or Qt: the renderer reads the sprites after each advance().
//
// Ownership: sprites point into the scanned tree (MapItem's node pointers); the owner of a MapScene keeps that tree
// alive for as long as the scene shows any of its nodes.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layout/MapLayout.h"

namespace vellumin::diskmap {

using corvand::FileNode;
using corvand::MapItem;
using corvand::MapLevel;
using Key = MapItem::Key;
using KeyHash = MapItem::KeyHash;

struct Rgb {
    double r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A footprint on the board: centre x, centre z, width (x), depth (z).
struct Footprint {
    double x = 0, z = 0, w = 0, d = 0;
    bool operator==(const Footprint&) const = default;
};

// The eight chart colours, index 0 to 7 (0x7DB3F5, 0xE394BC, 0x7ED2BA, 0x8DCCED, 0x99A9EC, 0xE8B686, 0x8EC9CA,
// 0xC4B6DE), as components in 0…1.
const Rgb& ramp(int index) noexcept;

// The colour of a kind in "By type", a different one for each: the ramp's for document 0, video 1, image 2, code 3,
// audio 4, archive 5, app 6 and other 7; folder 0xAAB6C8, disk image 0xE6D37A, cache 0xB7DC8C, link 0xD39CE8.
const Rgb& kindColour(corvand::FileKind kind) noexcept;

// What a box's colour depends on besides its item.
struct ColourRule {
    std::string mode;         // "By type" (or empty), "By folder", "By age"
    bool kindFilter = false;  // a kind filter is set: "By type" colours like "By folder"
    double now = 0;           // seconds since 1970, for "By age"
};

// The colour a box should have (gamma-encoded RGB in 0…1): the base colour by mode, greyed for a folded box, then
// darkened into the floor for a region or shaded by its rank (`order`) for a block or tile.
Rgb boxColour(const MapItem& item, const ColourRule& rule) noexcept;

// How a point of the old board maps onto the new one: p × (sx, sz) + (ox, oz), when mapped.
struct Relation {
    bool mapped = true;
    bool zoomedIn = false;
    double sx = 1, sz = 1, ox = 0, oz = 0;
    bool operator==(const Relation&) const = default;
};

// Relates the level on screen (nullptr for none) to the one being entered: identity for the same folder; a zoom
// into the old box (block, region or tile, never a folded one) that leads to the new folder; a zoom out of the new
// level's box that leads to the old folder; otherwise, or when the board changed shape, not mapped.
Relation relate(const MapLevel* old, const MapLevel& next) noexcept;

// The state of one box (see MapScene for the rules that drive it).
struct Sprite {
    MapItem item;
    Footprint from, to, at;   // footprint at the start of the transition, at its end, and now
    double height = 0;        // height now
    double sink = 0;          // vertical offset of the bottom (below 0: into the floor)
    double ride = 0;          // 0…1: how far it stands on its base box instead of the floor
    double lift = 0;          // extra raise for pick and hover
    double glow = 0;          // emission for pick and hover
    double top = 0;           // y of the top face, computed each frame
    double bottom = 0;        // y of the bottom face, computed each frame
    Rgb colour, target;       // the colour now and the colour to reach
    double bornAt = 0;        // clock time before which it does not grow
    std::optional<Key> on;    // the box it stands on
    bool dying = false;       // not in the current level; leaving
    bool fresh = true;        // not drawn yet: the colour snaps to the target on the first frame
    bool shown = false;       // drawn in the last frame
    bool arrives = false;     // takes its full height on its first frame
};

// The level transition: progress 0…1, duration in seconds, zoom factors along x and z.
struct Transition {
    double t = 1, span = 0.8, kx = 1, kz = 1;
    bool running() const noexcept { return t < 1; }
};

class MapScene {
public:
    // Makes `level` the shown level (see the file comment). With reduceMotion the boxes take their places at once.
    void enter(MapLevel level);

    // Moves every animation forward by `dt` seconds and returns whether anything still moves. Dying boxes that have
    // sunk are removed here. With reduceMotion the boxes stand where the level puts them and the sway stays at rest,
    // while heights, sinking, highlights and colours still ease toward their goals.
    bool advance(double dt);

    // The desktop's reduce-motion setting.
    bool reduceMotion = false;

    // New colour rule: every box that is not dying eases to its new colour.
    void setColourRule(ColourRule rule);
    const ColourRule& colourRule() const noexcept { return rule_; }

    // The identities of the picked nodes, read on every frame.
    std::unordered_set<const FileNode*> picked;
    // The box under the pointer, set by the input side; cleared by enter().
    std::optional<Key> hover;
    // Camera sway, eased toward `tiltGoal` (each axis −1…1).
    double tiltX = 0, tiltY = 0, tiltGoalX = 0, tiltGoalY = 0;

    const std::optional<MapLevel>& level() const noexcept { return level_; }
    double width() const noexcept { return width_; }
    double depth() const noexcept { return depth_; }
    double clock() const noexcept { return clock_; }
    const Transition& move() const noexcept { return move_; }
    const std::unordered_map<Key, Sprite, KeyHash>& sprites() const noexcept { return sprites_; }
    // The relation used by the last enter().
    const Relation& lastRelation() const noexcept { return relation_; }

private:
    std::optional<MapLevel> level_;
    std::unordered_map<Key, Sprite, KeyHash> sprites_;
    Transition move_;
    Relation relation_;
    ColourRule rule_;
    double clock_ = 0;
    double width_ = 10, depth_ = 7.4;
};

// The board's depth for a view of w × h points (the width is always 10): 10 / (w / h) × 1.04, kept in 4.4…9.2.
double boardDepth(double viewWidth, double viewHeight) noexcept;

// Whether a view of w × h needs a new layout: there is no level yet, or the board the view would get is made for an
// aspect (10 × 1.04 / depth) more than 0.12 away from the board on screen. Comparing the clamped depths (not the raw
// aspect) means a view whose aspect lies beyond the clamp range does not lay out again on every pass. Views of 40
// points or less in either direction never do.
bool needsRelayout(bool hasLevel, double boardDepthNow, double viewWidth, double viewHeight) noexcept;

// The frame clock of the display link: the step between frames and the quiet-frame rule.
class FramePacer {
public:
    // The step for a frame stamped `timestamp` seconds: 1/60 s for the first frame (no earlier stamp), otherwise the
    // time since the last frame, at most 0.05 s.
    double step(double timestamp) noexcept;
    // Records whether the frame moved anything; returns false (pause the link) after more than 20 quiet frames.
    bool settle(bool moving) noexcept;
    // Something changed: count quiet frames afresh.
    void wake() noexcept { quiet_ = 0; }
    // A new link: the next frame counts as the first again.
    void restart() noexcept { quiet_ = 0; last_ = 0; }
    int quiet() const noexcept { return quiet_; }

private:
    double last_ = 0;
    int quiet_ = 0;
};

} // namespace vellumin::diskmap
