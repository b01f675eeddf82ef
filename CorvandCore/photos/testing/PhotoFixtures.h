#pragma once
// Pictures drawn for tests and the benchmark, and real image files written from them: scenes of four kinds
// (gradients, shapes, text, textured noise) and near copies of one scene (resized, re-encoded at JPEG quality 60,
// cropped by 5 %, brightened, turned by an EXIF orientation).

#include <string>
#include <vector>

#include "photos/PhotoDecoder.h"

namespace corvand::testing::photos {

using corvand::PhotoDecoder::Picture;

enum class SceneKind { gradient, shapes, text, noise };
enum class Copy { original, resized, quality60, cropped, brightened, rotated };

inline constexpr Copy kAllCopies[] = {Copy::original, Copy::resized, Copy::quality60, Copy::cropped,
                                      Copy::brightened, Copy::rotated};

const char* copyName(Copy copy);

// A scene of `kind`; different seeds give different scenes of the same kind.
Picture drawScene(SceneKind kind, unsigned seed, int width, int height);

// Writes `picture` as a JPEG (quality 1…100) or, for a path ending in ".png", a PNG. `orientation` (1…8) is stored
// as the EXIF orientation when it is not 1. False when the file could not be written.
bool writePicture(const Picture& picture, const std::string& path, int quality = 92, int orientation = 1);
// Writes the near copy `copy` of `picture` as a JPEG (the rotated copy holds the picture turned a quarter to the left
// with the orientation that turns it back upright).
bool writeCopy(const Picture& picture, Copy copy, const std::string& path);
// Sets the EXIF DateTimeOriginal of an existing image file.
bool setCaptureDate(const std::string& path, const std::string& text);

struct LabelledPhoto {
    std::string path;
    std::string label; // photos with one label are copies of one scene
};
// Writes `scenes` scenes (kinds in turn), each with every copy in kAllCopies, plus `singles` scenes with only their
// original, into `folder` (which must exist); files are named "<label>-<copy>.jpg" with the label
// "set<seed>scene<index>", so sets of different seeds can share a folder. Empty on a write failure.
std::vector<LabelledPhoto> writeLabelledSet(const std::string& folder, int scenes, int singles, int width, int height,
                                            unsigned seed = 1);

} // namespace corvand::testing::photos
