/*
 * Condenses a picture into a vector of numbers for comparing pictures. grid averages the pixels
 * into a small square of RGB cells; compute takes cosine terms of the cells' brightness for the
 * layout and adds two colour differences for each block of cells. The layout part is scaled to
 * length 1 before the colour part joins it, and the whole vector again at the end. The frequency
 * pairs and cosines are built on first use and shared by later calls.
 */
#include "photos/FeaturePrint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace corvand::FeaturePrint {

namespace {

// The (u, v) frequency pairs of the layout part: by u + v, then by u; (0, 0) left out.
const std::array<std::pair<int, int>, kLayoutTerms>& layoutTerms() {
    static const auto terms = [] {
        std::array<std::pair<int, int>, kLayoutTerms> chosen{};
        size_t next = 0;
        // Gives (0, 1), (1, 0), (0, 2), (1, 1), (2, 0) and so on, low frequencies first. The order
        // fixes what each position of the print means, so prints made with another order cannot be
        // compared. u and v must stay below kGrid, since they pick rows of the cosine table.
        for (int total = 1; next < chosen.size(); ++total)
            for (int u = 0; u <= total && next < chosen.size(); ++u)
                chosen[next++] = {u, total - u};
        return chosen;
    }();
    return terms;
}

// cos((2x + 1) u π / 2N) at [u * N + x].
const std::array<float, kGrid * kGrid>& cosines() {
    static const auto table = [] {
        std::array<float, kGrid * kGrid> values{};
        for (int u = 0; u < kGrid; ++u)
            for (int x = 0; x < kGrid; ++x)
                values[static_cast<size_t>(u * kGrid + x)] =
                    static_cast<float>(std::cos((2.0 * x + 1.0) * u * std::numbers::pi / (2.0 * kGrid)));
        return values;
    }();
    return table;
}

// Area weights of `count` source samples for each of `cells` output cells: [cell * count + source], with the span
// of sources of each cell that have a weight (outside it every weight is 0).
struct BoxWeights {
    std::vector<float> weights;
    std::vector<std::pair<int, int>> spans; // [first, end) per cell
};

// Five samples into two cells give a step of 2.5: the first cell weighs samples 0, 1 and 2 by 0.4,
// 0.4 and 0.2, the second takes samples 2, 3 and 4 by 0.2, 0.4 and 0.4. A cell's weights add up to
// 1 apart from rounding, so averages keep the 0 to 255 scale. With fewer samples than cells, one
// sample serves several cells.
BoxWeights boxWeights(int count, int cells) {
    BoxWeights box{std::vector<float>(static_cast<size_t>(count) * static_cast<size_t>(cells), 0.0f),
                   std::vector<std::pair<int, int>>(static_cast<size_t>(cells), {0, 0})};
    const double step = static_cast<double>(count) / cells;
    for (int cell = 0; cell < cells; ++cell) {
        const double from = cell * step;
        const double to = from + step;
        // Starting with first above end marks the span as empty until a weight is found.
        int first = count, end = 0;
        // The test against count matters when rounding puts the end of the last cell slightly past
        // the final sample.
        for (int source = static_cast<int>(std::floor(from)); source < count && source < to; ++source) {
            const double overlap = std::min<double>(source + 1, to) - std::max<double>(source, from);
            const float weight = static_cast<float>(overlap / step);
            // Rounding at a cell's edge can leave a sliver with no usable weight; skipping it
            // keeps the span tight.
            if (overlap > 0 && weight != 0.0f) {
                box.weights[static_cast<size_t>(cell) * static_cast<size_t>(count) + static_cast<size_t>(source)] =
                    weight;
                first = std::min(first, source);
                end = source + 1;
            }
        }
        if (first < end)
            box.spans[static_cast<size_t>(cell)] = {first, end};
    }
    return box;
}

// Scales the values to length 1 in place. The sum is kept in double so that many small squares are
// not lost.
void normalise(float* values, size_t count) {
    double sum = 0;
    for (size_t i = 0; i < count; ++i)
        sum += double{values[i]} * double{values[i]};
    const double length = std::sqrt(sum);
    // Written as a negated comparison so that a NaN length also ends in zeros. A vector of almost
    // no length has no direction to keep, and dividing by it would blow up noise.
    if (!(length > 1e-9)) {
        std::fill(values, values + count, 0.0f);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<float>(values[i] / length);
}

} // namespace

std::vector<float> grid(const PhotoDecoder::Picture& picture) {
    const int width = picture.width;
    const int height = picture.height;
    // The loops below index rgb by width and height without further tests, so a buffer of any
    // other size is turned away with an empty result.
    if (width <= 0 || height <= 0 ||
        picture.rgb.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 3)
        return {};
    // Box averaging splits into a horizontal and a vertical pass, which needs far fewer
    // multiplications than weighing all pixels of a cell in two dimensions.
    const BoxWeights across = boxWeights(width, kGrid);
    const BoxWeights down = boxWeights(height, kGrid);
    // Rows first: height × kGrid × 3, then columns. Each cell sums only the span of samples it covers.
    std::vector<float> rows(static_cast<size_t>(height) * kGrid * 3, 0.0f);
    for (int y = 0; y < height; ++y) {
        const uint8_t* line = picture.rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3;
        float* out = rows.data() + static_cast<size_t>(y) * kGrid * 3;
        for (int cell = 0; cell < kGrid; ++cell) {
            const float* w = across.weights.data() + static_cast<size_t>(cell) * static_cast<size_t>(width);
            const auto [first, end] = across.spans[static_cast<size_t>(cell)];
            float r = 0, g = 0, b = 0;
            for (int x = first; x < end; ++x) {
                r += w[x] * line[x * 3];
                g += w[x] * line[x * 3 + 1];
                b += w[x] * line[x * 3 + 2];
            }
            out[cell * 3] = r;
            out[cell * 3 + 1] = g;
            out[cell * 3 + 2] = b;
        }
    }
    std::vector<float> cells(static_cast<size_t>(kGrid) * kGrid * 3, 0.0f);
    for (int cellY = 0; cellY < kGrid; ++cellY) {
        const float* w = down.weights.data() + static_cast<size_t>(cellY) * static_cast<size_t>(height);
        const auto [first, end] = down.spans[static_cast<size_t>(cellY)];
        float* out = cells.data() + static_cast<size_t>(cellY) * kGrid * 3;
        // Whole reduced rows are added in memory order, the three channels together, since one
        // vertical weight applies to the full row.
        for (int y = first; y < end; ++y) {
            const float* row = rows.data() + static_cast<size_t>(y) * kGrid * 3;
            for (int i = 0; i < kGrid * 3; ++i)
                out[i] += w[y] * row[i];
        }
    }
    return cells;
}

std::vector<float> compute(const PhotoDecoder::Picture& picture) {
    const std::vector<float> cells = grid(picture);
    if (cells.empty())
        return {};
    std::array<float, kGrid * kGrid> luma{};
    // The usual luma weights add up to 1, so brightness stays on the same scale as the channels.
    for (size_t i = 0; i < luma.size(); ++i)
        luma[i] = 0.299f * cells[i * 3] + 0.587f * cells[i * 3 + 1] + 0.114f * cells[i * 3 + 2];

    // kLength must have room for kLayoutTerms values and two more for each of the kColourCells ×
    // kColourCells blocks; `next` runs through both parts.
    std::vector<float> print(kLength, 0.0f);
    const auto& cos = cosines();
    size_t next = 0;
    // Each term is a two-dimensional cosine sum over the grid, unscaled because the part is
    // normalised afterwards. With (0, 0) left out, adding the same brightness to all cells changes
    // nothing beyond rounding, as the remaining cosines cancel out.
    for (const auto& [u, v] : layoutTerms()) {
        double sum = 0;
        for (int y = 0; y < kGrid; ++y) {
            const float cy = cos[static_cast<size_t>(v * kGrid + y)];
            double row = 0;
            for (int x = 0; x < kGrid; ++x)
                row += double{cos[static_cast<size_t>(u * kGrid + x)]} * luma[static_cast<size_t>(y * kGrid + x)];
            sum += cy * row;
        }
        print[next++] = static_cast<float>(sum);
    }
    // Removes the effect of contrast, and gives the layout a fixed length so that kColourWeight
    // sets the balance between the two parts.
    normalise(print.data(), kLayoutTerms);

    // kGrid has to be a multiple of kColourCells, otherwise the cells at the right and bottom
    // edges would be left out.
    constexpr int span = kGrid / kColourCells;
    for (int cy = 0; cy < kColourCells; ++cy)
        for (int cx = 0; cx < kColourCells; ++cx) {
            double r = 0, g = 0, b = 0;
            for (int y = cy * span; y < (cy + 1) * span; ++y)
                for (int x = cx * span; x < (cx + 1) * span; ++x) {
                    const size_t at = static_cast<size_t>(y * kGrid + x) * 3;
                    r += cells[at];
                    g += cells[at + 1];
                    b += cells[at + 2];
                }
            // The floor of 30 keeps near-black cells from turning noise into colour.
            const double brightness = (r + g + b) / (span * span) + 30.0;
            // The sums become averages only after brightness, which divides them itself. A block
            // averaging (2, 0, 0) has brightness 32, so its red-green value is 2 / 32 = 0.0625
            // before the weight; without the floor it would be 1.
            r /= span * span;
            g /= span * span;
            b /= span * span;
            // Red against green, then yellow against blue; both are 0 for grey. Dividing by
            // brightness makes them depend on the tint more than on the exposure.
            print[next++] = static_cast<float>(kColourWeight * (r - g) / brightness);
            print[next++] = static_cast<float>(kColourWeight * (r + g - 2.0 * b) / (2.0 * brightness));
        }
    // With length 1 overall, the dot product of two prints is their cosine similarity. An entirely
    // black picture stays all zeros, which differs from the empty vector returned for an invalid
    // one.
    normalise(print.data(), print.size());
    return print;
}

} // namespace corvand::FeaturePrint
