#pragma once
// The feature print of a photo: a short description of its picture that changes little when the photo is resized,
// re-encoded, slightly cropped, brightened or turned upright, and a lot between different scenes.
//
// The picture is scaled to fill a 32 × 32 grid (its aspect ratio is not kept). The layout part is the 44 lowest
// frequencies of the grid's brightness (2-D cosine transform, the constant term left out, ordered by total frequency),
// scaled to length 1, so brightness and contrast changes cancel out. The colour part is the chromaticity of a 4 × 4
// grid of cells, two values per cell (red against green, yellow against blue, each divided by the cell's brightness),
// so a uniformly brightened copy keeps its colours. The two parts are weighted, joined and the whole vector scaled to
// length 1. On the drawn test scenes near copies stay within 0.27 of each other, below the grouping's threshold of
// 0.35; different scenes lie far beyond it, unless they are the same picture in all but detail finer than a twentieth
// of its size (the same word on paper of the same colour), which a print that must survive a 5 % crop cannot tell.

#include <vector>

#include "photos/PhotoDecoder.h"

namespace corvand::FeaturePrint {

inline constexpr int kGrid = 32;
// The shorter side a picture needs for a print as good as that of a larger one: four pixels per grid cell.
inline constexpr int kAnalysisDetail = 4 * kGrid;
inline constexpr int kLayoutTerms = 44;
inline constexpr int kColourCells = 4;
inline constexpr int kLength = kLayoutTerms + kColourCells * kColourCells * 2;
// The weight of the colour part against the layout part (of length 1).
inline constexpr float kColourWeight = 1.0f;

// The print of a picture; empty for a picture without pixels.
std::vector<float> compute(const PhotoDecoder::Picture& picture);

// The picture scaled to kGrid × kGrid by area averaging, three float bands (0…255) per cell.
std::vector<float> grid(const PhotoDecoder::Picture& picture);

} // namespace corvand::FeaturePrint
