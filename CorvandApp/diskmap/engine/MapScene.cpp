/*
 * Keeps one animated sprite per box and moves the whole set from one level of the map to the next.
 * enter() relates the old level to the new one, gives each sprite a start, a goal and a target
 * colour, and marks those that have no place in the new level as dying; advance() then moves
 * everything by one time step, removes dying sprites once they have shrunk, and reports whether
 * anything is still changing. Sprites are matched across levels by key, so a box present in both
 * glides rather than being rebuilt. The remaining functions choose colours, size the board and
 * pace the frames.
 */
#include "diskmap/engine/MapScene.h"

#include <algorithm>
#include <cmath>

namespace vellumin::diskmap {
namespace {

constexpr double kDay = 86'400;

// Splits 0xRRGGBB into channels of 0…1: 0x7DB3F5 gives about 0.49, 0.70 and 0.96.
Rgb hex(uint32_t value) {
    return {((value >> 16) & 0xff) / 255.0, ((value >> 8) & 0xff) / 255.0, (value & 0xff) / 255.0};
}

} // namespace

const Rgb& kindColour(corvand::FileKind kind) noexcept {
    using corvand::FileKind;
    switch (kind) {
    case FileKind::document: return ramp(0);
    case FileKind::video: return ramp(1);
    case FileKind::image: return ramp(2);
    case FileKind::code: return ramp(3);
    case FileKind::audio: return ramp(4);
    case FileKind::archive: return ramp(5);
    case FileKind::app: return ramp(6);
    case FileKind::other: return ramp(7);
    default: break;
    }
    // The kinds past the ramp's eight, each in a colour of its own so the legend never shows two kinds alike (the
    // kit's kind colours are the same).
    static const Rgb folder = hex(0xAAB6C8), diskImage = hex(0xE6D37A), cache = hex(0xB7DC8C), link = hex(0xD39CE8);
    switch (kind) {
    case FileKind::folder: return folder;
    case FileKind::diskImage: return diskImage;
    case FileKind::cache: return cache;
    // Also takes in links and any kind not named above, so a kind added to the enumeration shows
    // in this colour until it gets a case.
    default: return link;
    }
}

namespace {

// Exponential approach toward `goal` with time constant `tau`.
double approach(double value, double goal, double dt, double tau) {
    // Depends on elapsed time, not on the number of frames: two steps of dt / 2 land where one of
    // dt does. With tau 0.24 a frame of 1/60 s covers about 6.7 % of what is left, and the goal is
    // never overshot.
    return value + (goal - value) * (1 - std::exp(-dt / tau));
}

bool isAncestor(const FileNode* candidate, const FileNode* node) {
    // Starts at the parent, so a node is not its own ancestor; a null node has none.
    for (const FileNode* p = node ? node->parent() : nullptr; p; p = p->parent())
        if (p == candidate) return true;
    return false;
}

// The first unfolded item (blocks, regions, tiles) that leads to `folder`: by target or node first, else the first
// whose node is an ancestor of it.
const MapItem* anchorFor(const MapLevel& level, const FileNode* folder) {
    // The returned pointer refers into `level` and is good only while that level stays alive and
    // unchanged.
    const std::vector<MapItem>* groups[] = {&level.blocks, &level.regions, &level.tiles};
    for (const auto* group : groups)
        for (const MapItem& item : *group)
            if (item.rest == 0 && (item.target == folder || item.node == folder)) return &item;
    for (const auto* group : groups)
        for (const MapItem& item : *group)
            if (item.rest == 0 && isAncestor(item.node, folder)) return &item;
    return nullptr;
}

// Cubic ease in and out: 0.25 gives 0.0625, 0.5 gives 0.5 and 0.75 gives 0.9375.
double eased(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(2 - 2 * t, 3) / 2; }

// Makes a zoom by factor k change sizes at an even ratio instead of an even amount. For k = 4 at e
// = 0.5 it yields 1/3, so a width going from 1 to 4 stands at 2, half-way in ratio. Near k = 1 the
// formula approaches 0 / 0, so plain e is used.
double axisProgress(double e, double k) {
    if (std::abs(std::log(k)) < 0.02) return e;
    return (std::pow(k, e) - 1) / (k - 1);
}

double distance(const Rgb& a, const Rgb& b) {
    return std::sqrt((a.r - b.r) * (a.r - b.r) + (a.g - b.g) * (a.g - b.g) + (a.b - b.b) * (a.b - b.b));
}

} // namespace

const Rgb& ramp(int index) noexcept {
    static const Rgb colours[8] = {hex(0x7DB3F5), hex(0xE394BC), hex(0x7ED2BA), hex(0x8DCCED),
                                   hex(0x99A9EC), hex(0xE8B686), hex(0x8EC9CA), hex(0xC4B6DE)};
    // The second modulo brings negative indices into range: −1 gives 7, and 8 gives 0.
    return colours[((index % 8) + 8) % 8];
}

Rgb boxColour(const MapItem& item, const ColourRule& rule) noexcept {
    Rgb c;
    // Clamped first so that a negative branch takes colour 0; ramp() alone would wrap −1 to colour
    // 7.
    const Rgb& byBranch = ramp(std::max(item.branch, 0) % 8);
    if (rule.mode == "By folder") {
        c = byBranch;
    } else if (rule.mode == "By age") {
        // Without a target the modification time counts as 0, so the age is the whole of rule.now
        // in days.
        const double modified = item.target ? item.target->modified() : 0;
        const double days = (rule.now - modified) / kDay;
        c = days < 30 ? ramp(2) : days < 365 ? ramp(0) : ramp(5); // a future date is younger than 30 days
    } else if (rule.kindFilter) {
        c = byBranch;
    } else {
        c = kindColour(item.target ? item.target->dominantKind() : corvand::FileKind::other);
    }
    if (item.rest > 0) {
        const Rgb grey{92 / 255.0, 110 / 255.0, 140 / 255.0};
        // Moves 70 % of the way to grey: a red of 0.9 becomes about 0.52. This comes before the
        // role is looked at, so it applies to folded boxes of each role.
        c = {c.r + (grey.r - c.r) * 0.7, c.g + (grey.g - c.g) * 0.7, c.b + (grey.b - c.b) * 0.7};
    }
    if (item.role == MapItem::Role::region) {
        const Rgb navy{16 / 255.0, 32 / 255.0, 60 / 255.0};
        // The weights add up to 0.6, not 1, which makes regions darker than either colour they
        // mix. They return here, so their order does not affect the shade.
        return {0.1 * c.r + 0.5 * navy.r, 0.1 * c.g + 0.5 * navy.g, 0.1 * c.b + 0.5 * navy.b};
    }
    // Positive s lightens toward white, negative s darkens. A block of order 0 gets 0.06, turning
    // 0.5 into 0.53; order 1 gets −0.24, turning it into 0.38. Tiles start lighter and darken
    // faster.
    const double s = item.role == MapItem::Role::tile ? 0.16 - 0.34 * item.order : 0.06 - 0.3 * item.order;
    if (s >= 0) return {c.r + (1 - c.r) * s, c.g + (1 - c.g) * s, c.b + (1 - c.b) * s};
    return {c.r * (1 + s), c.g * (1 + s), c.b + (0.02 - c.b) * -s};
}

// Finds the scale and offset that carry old board coordinates to new ones, new = old × s + o, by
// locating the box in one level that stands for the folder shown in the other.
Relation relate(const MapLevel* old, const MapLevel& next) noexcept {
    Relation r;
    if (!old) return r;
    const double W = next.width, D = next.depth;
    // Boards of different shape share no coordinates, so there is nothing to carry over.
    if (old->width != W || std::abs(old->depth - D) >= 0.01) return Relation{.mapped = false};
    if (old->shown == next.shown) return r;
    if (isAncestor(old->shown, next.shown)) {
        if (const MapItem* a = anchorFor(*old, next.shown)) {
            // The anchor box grows to fill the board. On a board 10 wide, an anchor at x = 3 with
            // width 2 gives sx = 5 and ox = −15: its centre goes to 0 and its left edge, 2, to −5.
            r.sx = W / a->w;
            r.sz = D / a->d;
            r.ox = -a->x * r.sx;
            r.oz = -a->z * r.sz;
            r.zoomedIn = true;
            return r;
        }
    }
    if (isAncestor(next.shown, old->shown)) {
        if (const MapItem* a = anchorFor(next, old->shown)) {
            // The reverse: the old board shrinks into its box in the new level. With the same box
            // sx = 0.2 and ox = 3, so the old left edge at −5 lands on 2.
            r.sx = a->w / W;
            r.sz = a->d / D;
            r.ox = a->x;
            r.oz = a->z;
            return r;
        }
    }
    return Relation{.mapped = false};
}

void MapScene::setColourRule(ColourRule rule) {
    rule_ = std::move(rule);
    // Only the target changes; advance() eases the drawn colour toward it. Dying sprites keep the
    // colour they leave with.
    for (auto& [key, sprite] : sprites_)
        if (!sprite.dying) sprite.target = boxColour(sprite.item, rule_);
}

void MapScene::enter(MapLevel next) {
    const bool hadLevel = level_.has_value();
    // Has to be computed while level_ still holds the old level, which is replaced only at the
    // end.
    const Relation rel = relate(hadLevel ? &*level_ : nullptr, next);
    relation_ = rel;
    width_ = next.width;
    depth_ = next.depth;
    const double W = width_, D = depth_;

    // Starts from where each box is now, not where it was headed, so a level entered in the middle
    // of a transition causes no jump.
    for (auto& [key, sprite] : sprites_) sprite.from = sprite.at;

    std::unordered_set<Key, KeyHash> kept;
    std::vector<MapItem> items = next.items();
    for (const MapItem& item : items) {
        const Key k = item.key();
        kept.insert(k);
        auto it = sprites_.find(k);
        if (it == sprites_.end()) {
            Sprite s;
            s.item = item;
            // Applies the relation backwards, so a new box starts where it would have lain in the
            // old level. With sx = 5 and ox = −15, a box at x = 0 of width 10 starts at x = 3 with
            // width 2.
            s.from = s.at = {(item.x - rel.ox) / rel.sx, (item.z - rel.oz) / rel.sz, item.w / rel.sx, item.d / rel.sz};
            // Distance from the board's middle as a share of its size, 0.5 at the middle of an
            // edge; it makes blocks rise from the centre outwards.
            const double r = std::hypot(item.x / W, item.z / D);
            if (item.role == MapItem::Role::region) {
                s.height = 0.06;
                s.bornAt = 0;
                s.ride = 0;
                // After another level the plate starts 0.025 below its resting depth of −0.06 and
                // rises to it; in the first level it starts at rest.
                s.sink = hadLevel ? -0.085 : -0.06;
            } else {
                const bool tile = item.role == MapItem::Role::tile;
                // Zooming in, a block at the middle of an edge waits 0.14 + 0.225 = 0.365 s. Tiles
                // wait 0.2 s more, so the blocks they stand on have begun to rise.
                const double delay = rel.zoomedIn ? 0.14 + 0.45 * r : !hadLevel ? 0.1 + 0.5 * r : 0.05;
                s.height = 0;
                s.sink = 0;
                s.ride = tile ? 1 : 0;
                s.bornAt = clock_ + delay + (tile ? 0.2 : 0);
            }
            // Makes advance() give the box its full height in the first frame, whatever bornAt
            // says, instead of letting it grow from the floor.
            s.arrives = item.role != MapItem::Role::tile && hadLevel && rel.mapped && !rel.zoomedIn;
            it = sprites_.emplace(k, std::move(s)).first;
        }
        Sprite& s = it->second;
        s.item = item;
        s.to = {item.x, item.z, item.w, item.d};
        // A box that was on its way out and is wanted again is revived in place, keeping its
        // current height and colour.
        s.dying = false;
        if (item.on) s.on = item.on;
        s.target = boxColour(item, rule_);
    }
    for (auto& [key, sprite] : sprites_) {
        if (kept.count(key)) continue;
        sprite.dying = true;
        // Carries the old goal, not the current position, into the new level, so the box leaves
        // along with its surroundings. For a sprite already dying the relations add up over
        // successive levels. Without a relation it shrinks where it stands.
        if (rel.mapped)
            sprite.to = {sprite.to.x * rel.sx + rel.ox, sprite.to.z * rel.sz + rel.oz, sprite.to.w * rel.sx,
                         sprite.to.d * rel.sz};
        else
            sprite.to = sprite.at;
    }
    const bool zoom = rel.mapped && (rel.sx != 1 || rel.sz != 1);
    // A longer zoom takes longer, but only by its logarithm: factor 5 gives 0.62 + 0.09 × 1.61,
    // about 0.76 s, and the cap of 4 limits it to 0.98 s. Including the reciprocals makes zooming
    // out as long as zooming in.
    const double span =
        zoom ? 0.62 + 0.09 * std::min(4.0, std::log(std::max({rel.sx, rel.sz, 1 / rel.sx, 1 / rel.sz}))) : 0.5;
    move_ = {reduceMotion ? 1.0 : 0.0, span, rel.sx, rel.sz};
    hover.reset();
    level_ = std::move(next);
}

bool MapScene::advance(double dt) {
    clock_ += dt;
    if (reduceMotion) move_.t = 1;
    // Remembers the progress before this step, so the frame in which the move ends still counts as
    // moving.
    const double t0 = move_.t;
    double e = 1;
    if (t0 < 1) {
        move_.t = std::min(1.0, t0 + dt / move_.span);
        e = eased(move_.t);
    }
    const double fx = axisProgress(e, move_.kx), fz = axisProgress(e, move_.kz);
    // Reduced motion only takes away the travel of the boxes and the sway: heights, sinking, lifts and colours
    // change in place, which reads as a fade rather than a movement, so they ease as ever.

    bool moving = t0 < 1;
    if (reduceMotion) {
        tiltX = tiltY = 0;
    } else {
        tiltX = approach(tiltX, tiltGoalX, dt, 0.3);
        tiltY = approach(tiltY, tiltGoalY, dt, 0.3);
        moving = moving || std::hypot(tiltX - tiltGoalX, tiltY - tiltGoalY) > 0.002;
    }

    const double W = width_, D = depth_;
    for (auto it = sprites_.begin(); it != sprites_.end();) {
        Sprite& s = it->second;
        // Computed afresh from start and goal, so no rounding error builds up and the boxes land
        // on their goals.
        s.at = {s.from.x + (s.to.x - s.from.x) * fx, s.from.z + (s.to.z - s.from.z) * fz,
                s.from.w + (s.to.w - s.from.w) * fx, s.from.d + (s.to.d - s.from.d) * fz};
        // Works only because the dying height goal below is at most 0.02: a goal of 0.035 or more
        // would keep the sprite for ever. erase() supplies the next iterator, hence the continue
        // past the increment.
        if (s.dying && move_.t >= 1 && s.height < 0.035) {
            it = sprites_.erase(it);
            continue;
        }
        // Stays null when the box stands on nothing or its base has been removed; it then rests at
        // floor level. The base may have been stepped already in this pass or not, depending on
        // the order of visiting.
        const Sprite* base = nullptr;
        if (s.on)
            if (auto b = sprites_.find(*s.on); b != sprites_.end()) base = &b->second;
        const bool picked = s.item.rest == 0 && this->picked.count(s.item.node);
        const bool hovered = hover && *hover == it->first;

        double hGoal = 0, sinkGoal = 0, rideGoal = 0, liftGoal = 0, glowGoal = 0;
        switch (s.item.role) {
        case MapItem::Role::tile:
            hGoal = 0.028;
            rideGoal = 1;
            glowGoal = base ? base->glow : 0;
            break;
        case MapItem::Role::block:
            hGoal = s.item.h;
            liftGoal = picked ? 0.1 : hovered ? 0.05 : 0;
            glowGoal = picked ? 0.24 : hovered ? 0.12 : 0;
            break;
        case MapItem::Role::region:
            hGoal = 0.06;
            sinkGoal = -0.06;
            glowGoal = picked ? 0.1 : hovered ? 0.045 : 0;
            break;
        }
        // Overrides the goals of the role: no lift or glow, and sinking into the floor except for
        // tiles, which keep riding on their base.
        if (s.dying) {
            sinkGoal = s.item.role == MapItem::Role::tile ? 0 : -0.1;
            hGoal = std::min(0.02, hGoal);
            liftGoal = glowGoal = 0;
        }
        if (s.arrives) {
            s.height = hGoal;
            s.arrives = false;
        } else if (clock_ >= s.bornAt || reduceMotion) {
            s.height = approach(s.height, hGoal, dt, 0.24);
        } else {
            // A box still waiting to rise has to keep the frames coming, or the animation could
            // stop before its time arrives.
            moving = true;
        }
        s.sink = approach(s.sink, sinkGoal, dt, s.dying ? 0.34 : 0.2);
        s.ride = approach(s.ride, rideGoal, dt, 0.2);
        s.lift = approach(s.lift, liftGoal, dt, 0.14);
        s.glow = approach(s.glow, glowGoal, dt, 0.16);
        if (s.fresh) {
            s.colour = s.target;
            s.fresh = false;
        } else {
            s.colour = {approach(s.colour.r, s.target.r, dt, 0.24), approach(s.colour.g, s.target.g, dt, 0.24),
                        approach(s.colour.b, s.target.b, dt, 0.24)};
        }
        if (std::abs(s.height - hGoal) > 0.002 || std::abs(s.lift - liftGoal) > 0.002 ||
            std::abs(s.glow - glowGoal) > 0.004 || std::abs(s.sink - sinkGoal) > 0.002 ||
            std::abs(s.ride - rideGoal) > 0.004 || distance(s.colour, s.target) > 0.004)
            moving = true;
        // ride blends from the floor (0) to the top of the base (1). The 0.004 lets a tile overlap
        // its base slightly: on a base with top 1.2 it starts at 1.196 and, 0.028 high, ends at
        // 1.224.
        s.bottom = s.sink + s.ride * (base ? base->top - 0.004 : 0);
        s.top = s.bottom + s.height + s.lift;
        // Overlapping the board in part is enough: on a board 10 wide, a box at x = 6 of width 3
        // reaches in to 4.5 and is shown. hitTest() and placeLabels() skip whatever fails here.
        s.shown = s.height > 0.0015 && s.at.w > 0.006 && s.at.d > 0.006 && std::abs(s.at.x) - s.at.w / 2 < W / 2 &&
                  std::abs(s.at.z) - s.at.d / 2 < D / 2;
        ++it;
    }
    return moving;
}

double boardDepth(double viewWidth, double viewHeight) noexcept {
    if (!(viewWidth > 0) || !(viewHeight > 0)) return 9.2;
    // A view of 1000 × 800 gives 10 / 1.25 × 1.04 = 8.32. Aspects above about 2.36 stay at 4.4 and
    // those below about 1.13 at 9.2.
    return std::clamp(10 / (viewWidth / viewHeight) * 1.04, 4.4, 9.2);
}

bool needsRelayout(bool hasLevel, double boardDepthNow, double viewWidth, double viewHeight) noexcept {
    if (viewWidth <= 40 || viewHeight <= 40) return false;
    if (!hasLevel) return true;
    // The aspects both boards were made for (10 × 1.04 / depth): the view's aspect seen through the depth clamp.
    const double wanted = 10.4 / boardDepth(viewWidth, viewHeight);
    const double made = 10.4 / boardDepthNow;
    // Going from 1000 × 800 to 1100 × 800 moves the aspect from 1.25 to 1.375, which is enough.
    // Resizing wholly beyond one of the clamp's ends changes nothing, so no new layout is asked
    // for.
    return std::abs(wanted - made) > 0.12;
}

double FramePacer::step(double timestamp) noexcept {
    // A last_ of 0 stands for no earlier frame and gives a nominal 1/60 s. The cap turns a pause
    // of 2 s into a step of 0.05, so animations resume instead of leaping; a clock running
    // backwards gives 0.
    const double dt = last_ == 0 ? 1.0 / 60 : std::min(0.05, timestamp - last_);
    last_ = timestamp;
    return std::max(0.0, dt);
}

bool FramePacer::settle(bool moving) noexcept {
    if (moving) {
        quiet_ = 0;
        return true;
    }
    ++quiet_;
    // Asks for 20 more frames after the last movement and stops at the 21st still one; any
    // movement restarts the count.
    return quiet_ <= 20;
}

} // namespace vellumin::diskmap
