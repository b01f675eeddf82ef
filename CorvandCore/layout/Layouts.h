#pragma once
// Plain rectangle geometry and the squarified treemap partition used at every depth of the disk map.

#include <vector>

namespace corvand {

// An axis-aligned rectangle: origin (x, y) at its minimum corner, non-negative width and height.
struct Rect {
    double x = 0, y = 0, width = 0, height = 0;

    double minX() const noexcept { return x; }
    double minY() const noexcept { return y; }
    double maxX() const noexcept { return x + width; }
    double maxY() const noexcept { return y + height; }
    double midX() const noexcept { return x + width / 2; }
    double midY() const noexcept { return y + height / 2; }

    // Moves each edge of an axis in by that axis's amount: the origin moves by (dx, dy), the size shrinks by twice
    // that. An inset larger than half a side collapses that side to zero length at its middle.
    Rect inset(double dx, double dy) const noexcept;

    bool operator==(const Rect&) const = default;
};

namespace Layouts {

// The squarified treemap of `weights` in `rect`: one rectangle per weight, in the order of the weights, each with an
// area proportional to its weight. Items are laid out in the given order (callers pass them largest first), in rows
// along the shorter side of the free space, a row growing while that does not worsen its worst aspect ratio. A
// weight that is negative, NaN or 0 gets a zero rectangle; so does every weight when the rectangle has no area or
// the weights do not add up to a positive finite total.
std::vector<Rect> partition(const std::vector<double>& weights, const Rect& rect);

} // namespace Layouts

} // namespace corvand
