#pragma once
// The storage map's camera and everything that maps between the scene and the view: the orbit camera fitted to the
// board, the projection of scene points into the view (labels), the viewing ray through a view point and the hit
// test along it, the choice and placement of labels, and the placement of the hover tip.
//
// View coordinates have their origin at the bottom left, y up, in points; the scene's board lies in the x-z plane
// centred on the origin, y up, the camera on the positive-z side. Camera fit: for 17 aims along z the smallest
// distance (bisection) at which the board, grown by 0.35 and spanning y −0.3…0.9, lies inside 96 % of the view's
// half-width and 93 % of its half-height; among the aims within 1.5 % of the closest, the one that centres the board
// vertically. Plain arithmetic over the stored basis, so what is drawn, labelled and hit always agree.

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskmap/engine/MapScene.h"

namespace vellumin::diskmap {

struct Vec3 {
    double x = 0, y = 0, z = 0;
    Vec3 operator+(const Vec3& o) const noexcept { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const noexcept { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double k) const noexcept { return {x * k, y * k, z * k}; }
    double dot(const Vec3& o) const noexcept { return x * o.x + y * o.y + z * o.z; }
    Vec3 cross(const Vec3& o) const noexcept { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
    double length() const noexcept { return std::sqrt(dot(*this)); }
    Vec3 unit() const noexcept { const double l = length(); return l > 0 ? *this * (1 / l) : *this; }
};

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0, height = 0;
};

// A rectangle in view coordinates: origin at its bottom-left corner.
struct Box2 {
    double x = 0, y = 0, width = 0, height = 0;
    bool intersects(const Box2& o) const noexcept {
        return x < o.x + o.width && o.x < x + width && y < o.y + o.height && o.y < y + height;
    }
};

class MapCamera {
public:
    static constexpr double kLens = 0.240079; // tan(13.5°): half the 27° vertical field of view
    static constexpr double kFieldOfView = 27;

    double distance = 24;
    double aim = 0;
    Vec3 eye{0, 20, 10}, forward{0, -1, 0}, right{1, 0, 0}, upward{0, 0, -1};

    // Fits the camera to a board of `boardWidth` × `boardDepth` in a view of w × h points; a view of 40 points or
    // less in either direction keeps the previous fit. A board that fits nowhere is seen from 90.
    void fit(double viewWidth, double viewHeight, double boardWidth, double boardDepth);
    // Places the camera for the sway `tilt` (each axis −1…1): eye and basis.
    void place(double tiltX, double tiltY);
    // Where the scene point `p` is drawn in a view of w × h, or nothing when it lies behind the camera.
    std::optional<Point> viewPoint(const Vec3& p, double viewWidth, double viewHeight) const;
    // The unit direction from the eye through the view point.
    Vec3 sight(const Point& point, double viewWidth, double viewHeight) const;

    // The camera's world-to-view matrix and projection (column-major 4 × 4), for the renderer.
    void viewMatrix(float out[16]) const;
    static void projectionMatrix(double aspect, float out[16]);
};

// The item whose box the ray from the eye through `point` enters first: blocks first, and regions only when no block
// is hit; tiles, dying boxes and boxes not drawn in the last frame are never hit.
std::optional<MapItem> hitTest(const MapScene& scene, const MapCamera& camera, const Point& point, double viewWidth,
                               double viewHeight);

// The item the pointer hovers: nothing while a level transition runs, else hitTest().
std::optional<MapItem> hoverTest(const MapScene& scene, const MapCamera& camera, const Point& point, double viewWidth,
                                 double viewHeight);

// One label wanted on the map: its box's key, its two rows and whether it is a plain (region) label.
struct LabelText {
    Key key;
    std::string name, size;
    bool plain = false;
};

// The labels for a level, in placement priority: every region and the 18 largest blocks, by bytes (a stable sort,
// regions first), so a larger box's label is placed before a smaller neighbour's; none without `wanted`. Sizes are
// formatted by `formatSize`.
std::vector<LabelText> chooseLabels(const MapLevel* level, bool wanted,
                                    const std::function<std::string(int64_t)>& formatSize);

// Where a label is drawn this frame: its centre in view coordinates (whole points), whether it is visible, and the
// width it is drawn at: its own, or less (the name elided) where its box holds no more.
struct LabelSpot {
    Key key;
    Point centre;
    bool visible = false;
    double width = 0;
};

// The narrowest a label is drawn (a few characters of its name between the panel's padding).
inline constexpr double kLeastLabelWidth = 60;

// Positions the labels of `order` (sizes in points from `sizes`, same order) for this frame: a label is shown when its
// box is drawn, not dying and centred on the board, its anchor projects into the view, the label lies inside the view
// inset by 2 points and it meets no earlier label (grown by 4 points left and right and 3 above and below). A box (a
// region as well as a block) holds a label as wide as its share of the board's width, taking the board as 80 % of the
// view's width, × 1.25; a wider label is narrowed to that (whole points), and left out below kLeastLabelWidth. All are
// hidden while a level transition runs.
std::vector<LabelSpot> placeLabels(const std::vector<LabelText>& order, const std::vector<Size>& sizes,
                                   const MapScene& scene, const MapCamera& camera, double viewWidth,
                                   double viewHeight);

// The centre of the hover tip of `size` for the pointer: to its lower right, 6 points inside the left, right and
// bottom edges of a view `viewWidth` wide (bottom-left origin).
Point tipCentre(const Point& pointer, const Size& size, double viewWidth) noexcept;

} // namespace vellumin::diskmap
