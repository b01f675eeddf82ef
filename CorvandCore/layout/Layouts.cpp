// The squarified treemap (Bruls, Huizing and van Wijk): walk the items in order and keep adding them to the current
// row along the shorter side of the free rectangle while that makes the row's worst aspect ratio no worse; when it
// would, lay the row out as a column (free space wider than high) or a strip (higher than wide) and start a new row
// in what is left. Rows along the shorter side keep the cells close to square.

#include "layout/Layouts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvand {

Rect Rect::inset(double dx, double dy) const noexcept {
    Rect r = *this;
    if (2 * dx > width) {
        r.x = midX();
        r.width = 0;
    } else {
        r.x += dx;
        r.width -= 2 * dx;
    }
    if (2 * dy > height) {
        r.y = midY();
        r.height = 0;
    } else {
        r.y += dy;
        r.height -= 2 * dy;
    }
    return r;
}

namespace Layouts {
namespace {

struct Row {
    std::vector<size_t> items;
    double sum = 0, smallest = 0, largest = 0;
};

double worst(double sum, double smallest, double largest, double side) noexcept {
    if (!(smallest > 0) || !(sum > 0) || !(side > 0)) return std::numeric_limits<double>::infinity();
    const double side2 = side * side, sum2 = sum * sum;
    return std::max(largest * side2 / sum2, sum2 / (smallest * side2));
}

void layRow(const Row& row, const std::vector<double>& areas, Rect& free, std::vector<Rect>& out) {
    const double s = row.sum;
    if (!(s > 0)) return;
    if (free.height <= free.width) {
        const double t = s / free.height;
        double y = free.y;
        for (size_t i : row.items) {
            const double length = areas[i] / t;
            out[i] = {free.x, y, t, length};
            y += length;
        }
        free = {free.x + t, free.y, std::max(0.0, free.width - t), free.height};
    } else {
        const double t = s / free.width;
        double x = free.x;
        for (size_t i : row.items) {
            const double length = areas[i] / t;
            out[i] = {x, free.y, length, t};
            x += length;
        }
        free = {free.x, free.y + t, free.width, std::max(0.0, free.height - t)};
    }
}

} // namespace

std::vector<Rect> partition(const std::vector<double>& weights, const Rect& rect) {
    std::vector<Rect> out(weights.size());
    if (weights.empty() || !(rect.width > 0) || !(rect.height > 0)) return out;
    double total = 0;
    for (double w : weights) total += w;
    if (!(total > 0) || !std::isfinite(total)) return out;
    std::vector<double> areas(weights.size());
    for (size_t i = 0; i < weights.size(); ++i) {
        const double w = weights[i];
        areas[i] = (std::isnan(w) || w < 0 ? 0 : w) / total * rect.width * rect.height;
    }
    Rect free = rect;
    Row row;
    for (size_t i = 0; i < areas.size();) {
        const double area = areas[i];
        if (!(area > 0)) {
            ++i;
            continue;
        }
        const double side = std::min(free.width, free.height);
        const bool joins = row.items.empty() ||
                           worst(row.sum + area, std::min(row.smallest, area), std::max(row.largest, area), side) <=
                               worst(row.sum, row.smallest, row.largest, side);
        if (joins) {
            row.smallest = row.items.empty() ? area : std::min(row.smallest, area);
            row.largest = row.items.empty() ? area : std::max(row.largest, area);
            row.sum += area;
            row.items.push_back(i);
            ++i;
        } else {
            layRow(row, areas, free, out);
            row = Row{};
        }
    }
    if (!row.items.empty()) layRow(row, areas, free, out);
    return out;
}

} // namespace Layouts
} // namespace corvand
