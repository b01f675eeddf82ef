/*
 * Fits an orbit camera to the board, then answers what lies under a view point and where labels
 * and the hover tip go. Control runs in a fixed order: fit() settles distance and aim, place()
 * turns those two into the eye and basis, and viewPoint(), sight() and viewMatrix() read only that
 * stored result, so a new fit shows nowhere until place() has run again. hitTest() and
 * placeLabels() combine the basis with the sprites of a MapScene, reading the positions and flags
 * its last advance() left. Nothing here changes the scene.
 */
#include "diskmap/engine/MapCamera.h"

#include <algorithm>
#include <limits>

namespace vellumin::diskmap {
namespace {

constexpr double kPi = 3.14159265358979323846;
const Vec3 kUp{0, 1, 0};

struct Basis {
    Vec3 eye, forward, right, upward;
};

// Puts the eye on a sphere of radius `distance` around (0, 0.2, aim) and looks at that centre.
// With tilts of −1…1 the pitch stays within 1.03…1.09 radians, short of straight down (1.57), so
// forward is never parallel to kUp and the cross product below keeps a usable length.
Basis basisFor(double distance, double aim, double tiltX, double tiltY) {
    const double yaw = 0.05 * tiltX - 0.14, pitch = 1.06 - 0.03 * tiltY;
    Basis b;
    b.eye = {distance * std::sin(yaw) * std::cos(pitch), distance * std::sin(pitch) + 0.2,
             distance * std::cos(yaw) * std::cos(pitch) + aim};
    b.forward = (Vec3{0, 0.2, aim} - b.eye).unit();
    b.right = b.forward.cross(kUp).unit();
    // Needs no unit(): right and forward are already perpendicular unit vectors.
    b.upward = b.right.cross(b.forward);
    return b;
}

// Halves go away from zero, so 2.5 becomes 3 and −2.5 becomes −3.
double roundAway(double v) { return std::round(v); }

} // namespace

void MapCamera::place(double tiltX, double tiltY) {
    const Basis b = basisFor(distance, aim, tiltX, tiltY);
    eye = b.eye;
    forward = b.forward;
    right = b.right;
    upward = b.upward;
}

void MapCamera::fit(double viewWidth, double viewHeight, double W, double D) {
    if (viewWidth <= 40 || viewHeight <= 40) return;
    // The tangent of half the horizontal field of view, as kLens is for the vertical one; dividing
    // cx / cz by it gives −1…1 across the view.
    const double ax = viewWidth / viewHeight * kLens;
    struct Fit {
        bool ok;
        double centre;
    };
    // Projects the eight corners of the grown board with the untilted camera. The centre it
    // returns is the middle of the corners' vertical extent, 0 when the board sits evenly about
    // the view's middle.
    auto fits = [&](double dist, double a) {
        const Basis b = basisFor(dist, a, 0, 0);
        bool ok = true;
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        for (int i = 0; i < 8; ++i) {
            // The bits of i pick the corner: 1 the side in x, 2 the side in z, 4 the upper or
            // lower height. For i = 5 that is right, far (negative z) and y = 0.9.
            const Vec3 c{(i & 1 ? 1 : -1) * (W / 2 + 0.35), (i & 4) ? 0.9 : -0.3, (i & 2 ? 1 : -1) * (D / 2 + 0.35)};
            const Vec3 v = c - b.eye;
            const double cz = v.dot(b.forward), cx = v.dot(b.right), cy = v.dot(b.upward);
            // A corner at or behind the eye fails outright, because its quotients would be
            // mirrored or infinite; for the same reason it is left out of lo and hi below.
            if (!(cz > 0) || std::abs(cx / cz / ax) > 0.96 || std::abs(cy / cz / kLens) > 0.93) ok = false;
            if (cz > 0) {
                lo = std::min(lo, cy / cz / kLens);
                hi = std::max(hi, cy / cz / kLens);
            }
        }
        return Fit{ok, (lo + hi) / 2};
    };
    struct Candidate {
        double distance, aim, off;
    };
    std::vector<Candidate> candidates;
    for (int i = -8; i <= 8; ++i) {
        const double a = 0.12 * i;
        double lo = 6, hi = 90;
        // Takes it that a board which fits at one distance also fits from farther away. 26
        // halvings shrink the range of 84 to about a millionth. hi moves only to distances that
        // passed, so the result is a tested fit, or 90 when none passed.
        for (int n = 0; n < 26; ++n) {
            const double mid = (lo + hi) / 2;
            if (fits(mid, a).ok) hi = mid;
            else lo = mid;
        }
        candidates.push_back({hi, a, std::abs(fits(hi, a).centre)});
    }
    double best = std::numeric_limits<double>::infinity();
    // Two passes are needed, since the 1.5 % allowance is measured from the smallest distance of
    // all the aims. With a best of 20, aims up to 20.3 compete on centring alone; a tie keeps the
    // lower aim.
    for (const auto& c : candidates) best = std::min(best, c.distance);
    const Candidate* chosen = nullptr;
    for (const auto& c : candidates)
        if (c.distance <= best * 1.015 && (!chosen || c.off < chosen->off)) chosen = &c;
    distance = chosen ? chosen->distance : 30;
    aim = chosen ? chosen->aim : 0;
}

std::optional<Point> MapCamera::viewPoint(const Vec3& p, double viewWidth, double viewHeight) const {
    const Vec3 v = p - eye;
    const double z = v.dot(forward);
    // The limit of 0.01 also keeps the divisions by z below finite. Points outside the view still
    // get a position, so callers check the edges themselves.
    if (z <= 0.01 || viewHeight <= 0) return std::nullopt;
    const double aspect = viewWidth / viewHeight;
    const double x = v.dot(right) / z / (aspect * kLens), y = v.dot(upward) / z / kLens;
    // Maps −1…1 to the view's extent: x = 0 lands at half the width, x = 1 on the right edge.
    // sight() applies the inverse, and the two must change together.
    return Point{viewWidth * (x / 2 + 0.5), viewHeight * (y / 2 + 0.5)};
}

Vec3 MapCamera::sight(const Point& point, double viewWidth, double viewHeight) const {
    const double aspect = viewWidth / std::max(viewHeight, 1.0);
    // The middle of the view gives nx = ny = 0 and so the forward direction itself. The lower
    // bound of 1 keeps an empty view from dividing by zero.
    const double nx = point.x / std::max(viewWidth, 1.0) * 2 - 1, ny = point.y / std::max(viewHeight, 1.0) * 2 - 1;
    return (forward + right * (aspect * nx * kLens) + upward * (ny * kLens)).unit();
}

void MapCamera::viewMatrix(float m[16]) const {
    // Rows of the rotation are right, upward and −forward; the translation moves the eye to the origin.
    const Vec3 f = forward, r = right, u = upward;
    // Written column by column: each group of four is one column, so the rotation's rows run
    // across the groups. Forward is negated because the view space looks down its negative z axis.
    const float values[16] = {float(r.x), float(u.x), float(-f.x), 0, float(r.y), float(u.y), float(-f.y), 0,
                              float(r.z), float(u.z), float(-f.z), 0, float(-r.dot(eye)), float(-u.dot(eye)),
                              float(f.dot(eye)), 1};
    std::copy(values, values + 16, m);
}

void MapCamera::projectionMatrix(double aspect, float m[16]) {
    const double nearPlane = 0.5, farPlane = 120;
    // fy is the reciprocal of kLens, about 4.165. kFieldOfView and kLens have to describe the same
    // angle, or boxes would be drawn away from where viewPoint() and sight() place them.
    const double fy = 1 / std::tan(kFieldOfView / 2 * kPi / 180), fx = fy / aspect;
    const float values[16] = {float(fx), 0, 0, 0, 0, float(fy), 0, 0, 0, 0,
                              float((farPlane + nearPlane) / (nearPlane - farPlane)), -1, 0, 0,
                              float(2 * farPlane * nearPlane / (nearPlane - farPlane)), 0};
    std::copy(values, values + 16, m);
}

std::optional<MapItem> hitTest(const MapScene& scene, const MapCamera& camera, const Point& point, double viewWidth,
                               double viewHeight) {
    const Vec3 o = camera.eye, dir = camera.sight(point, viewWidth, viewHeight);
    // Slab test: clips the ray to the box's extent on each axis in turn and returns the distance
    // at which it is inside all three, or infinity for a miss.
    auto hit = [&](const Sprite& s, double floor) {
        const double lo[3] = {s.at.x - s.at.w / 2, floor, s.at.z - s.at.d / 2};
        const double hi[3] = {s.at.x + s.at.w / 2, s.top + 0.03, s.at.z + s.at.d / 2};
        const double org[3] = {o.x, o.y, o.z}, dv[3] = {dir.x, dir.y, dir.z};
        // Starting at 0 rules out boxes behind the eye, and gives distance 0 when the eye is
        // inside one.
        double entry = 0, exit = std::numeric_limits<double>::infinity();
        for (int a = 0; a < 3; ++a) {
            // A ray parallel to this pair of faces never crosses them: it misses if it starts
            // outside them, and otherwise the axis sets no limit. Dividing instead could produce 0
            // / 0.
            if (dv[a] == 0) {
                if (org[a] < lo[a] || org[a] > hi[a]) return std::numeric_limits<double>::infinity();
                continue;
            }
            double t1 = (lo[a] - org[a]) / dv[a], t2 = (hi[a] - org[a]) / dv[a];
            // A ray running toward negative coordinates meets the high face first.
            if (t1 > t2) std::swap(t1, t2);
            entry = std::max(entry, t1);
            exit = std::min(exit, t2);
        }
        return entry <= exit ? entry : std::numeric_limits<double>::infinity();
    };
    for (MapItem::Role role : {MapItem::Role::block, MapItem::Role::region}) {
        const Sprite* kept = nullptr;
        double best = std::numeric_limits<double>::infinity();
        for (const auto& [key, s] : scene.sprites()) {
            if (s.item.role != role || !s.shown || s.dying) continue;
            // Blocks are tested from the floor up, regions from −0.06, the level their plates
            // settle at in MapScene::advance().
            const double d = hit(s, role == MapItem::Role::block ? 0 : -0.06);
            // The strict comparison keeps misses out, since infinity is not less than the initial
            // infinity.
            if (d < best) {
                best = d;
                kept = &s;
            }
        }
        if (kept) return kept->item;
    }
    return std::nullopt;
}

std::optional<MapItem> hoverTest(const MapScene& scene, const MapCamera& camera, const Point& point, double viewWidth,
                                 double viewHeight) {
    // Only hovering is held back here; hitTest() itself still answers during a transition, using
    // the boxes' positions of the moment.
    if (scene.move().running()) return std::nullopt;
    return hitTest(scene, camera, point, viewWidth, viewHeight);
}

std::vector<LabelText> chooseLabels(const MapLevel* level, bool wanted,
                                    const std::function<std::string(int64_t)>& formatSize) {
    std::vector<LabelText> out;
    if (!level || !wanted) return out;
    std::vector<const MapItem*> blocks;
    for (const MapItem& b : level->blocks) blocks.push_back(&b);
    std::stable_sort(blocks.begin(), blocks.end(), [](const MapItem* a, const MapItem* b) { return a->bytes > b->bytes; });
    // Cut only after sorting, so the largest remain. The size check matters too: resize() on a
    // shorter list would append null pointers.
    if (blocks.size() > 18) blocks.resize(18);
    // Every region and the largest blocks, larger boxes first (a region before a block of its size), so a label never
    // gives way to a smaller neighbour's.
    std::vector<const MapItem*> boxes;
    for (const MapItem& r : level->regions) boxes.push_back(&r);
    boxes.insert(boxes.end(), blocks.begin(), blocks.end());
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const MapItem* a, const MapItem* b) { return a->bytes > b->bytes; });
    for (const MapItem* box : boxes)
        out.push_back({box->key(), box->label, formatSize(box->bytes), box->role == MapItem::Role::region});
    return out;
}

std::vector<LabelSpot> placeLabels(const std::vector<LabelText>& order, const std::vector<Size>& sizes,
                                   const MapScene& scene, const MapCamera& camera, double viewWidth,
                                   double viewHeight) {
    // Gets exactly one spot for each entry of `order`, at the same index, including labels that
    // are not shown. `placed` holds only those that won a place, and earlier entries win over
    // later ones.
    std::vector<LabelSpot> spots;
    std::vector<Box2> placed;
    const bool visible = !scene.move().running();
    for (size_t i = 0; i < order.size(); ++i) {
        LabelSpot spot{order[i].key, {}, false, 0};
        // A label without a measured size counts as zero wide and drops out at the least-width
        // check.
        const Size size = i < sizes.size() ? sizes[i] : Size{};
        auto it = scene.sprites().find(order[i].key);
        if (it == scene.sprites().end() || !it->second.shown || it->second.dying) {
            spots.push_back(spot);
            continue;
        }
        const Sprite& s = it->second;
        if (!(std::abs(s.at.x) < scene.width() / 2 && std::abs(s.at.z) < scene.depth() / 2)) {
            spots.push_back(spot);
            continue;
        }
        const bool region = s.item.role == MapItem::Role::region;
        const auto p = camera.viewPoint({s.at.x, region ? 0.05 : s.top + 0.03, s.at.z}, viewWidth, viewHeight);
        // A label wider than its box would lie over its neighbours: it is narrowed (its name elided) to what the box
        // holds, and left out when that is too little to read.
        const double holds = viewWidth * s.at.w / (scene.width() * 1.25) / 0.8;
        const double width = size.width < holds ? size.width : std::floor(holds);
        if (!p || width < kLeastLabelWidth) {
            spots.push_back(spot);
            continue;
        }
        spot.width = width;
        const Box2 rect{p->x - width / 2, p->y - size.height / 2, width, size.height};
        const bool inside = rect.x >= 2 && rect.y >= 2 && rect.x + rect.width <= viewWidth - 2 &&
                            rect.y + rect.height <= viewHeight - 2;
        bool clear = inside;
        // The margin is added to the placed label alone, so it counts once between two labels: one
        // spanning x 100 to 180 keeps others out of 96 to 184.
        for (const Box2& other : placed)
            if (clear && rect.intersects({other.x - 4, other.y - 3, other.width + 8, other.height + 6})) clear = false;
        if (clear) {
            placed.push_back(rect);
            spot.centre = {roundAway(p->x), roundAway(p->y)};
            // Places are worked out during a transition as well; only the visibility is withheld.
            spot.visible = visible;
        }
        spots.push_back(spot);
    }
    return spots;
}

Point tipCentre(const Point& pointer, const Size& size, double viewWidth) noexcept {
    const double w = size.width, h = size.height;
    // The right-hand limit is applied last and so wins when the tip is too wide for both margins.
    // A tip 100 wide at pointer x 700 in a view of 800 would be centred at 764 and is held at 744.
    const double x = std::min(std::max(pointer.x + 14 + w / 2, 6 + w / 2), viewWidth - 6 - w / 2);
    // y points up, so lower means subtracting. For a tip 40 high at pointer y 30 this gives −4,
    // and the centre is raised to 26.
    const double below = pointer.y - 14 - h / 2;
    return {x, below >= 6 + h / 2 ? below : 6 + h / 2};
}

} // namespace vellumin::diskmap
