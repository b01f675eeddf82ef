#pragma once
// The texts of the Similar Photos workspace, built from the store's values.

#include <optional>
#include <set>
#include <string>

#include "photos/SimilarPhoto.h"

namespace vellumin::similar {

inline constexpr const char* kTitle = "Similar Photos";
// Only the four folders below are read: there is no system photo library on Linux to stay out of.
inline constexpr const char* kSubtitle = "Near-identical shots and edited copies in your photo folders";
inline constexpr const char* kHeroTitle = "Keep the best shot.";
inline constexpr const char* kHeroDetail =
    "Vellumin compares the photos in Pictures, Desktop, Documents and Downloads on this computer and groups bursts, "
    "resized copies and lightly edited versions. Photos kept anywhere else aren\u2019t read.";
inline constexpr const char* kHeroHelper =
    "Nothing is selected for you. Choose which versions to remove, then review them in Cleanup.";
inline constexpr const char* kNothingSelected = "Select the versions you don\u2019t need";

// "3 of 1,234 photos", "Starting…", "Looking for photos…" or "Matching near-identical shots…".
std::string progressDetail(const std::optional<corvand::SimilarProgress>& progress);
// "12 groups · 84.3 MB in extra versions · 2,048 photos compared"; a stopped search ends with the photos it analysed:
// "… · stopped after 120 photos".
std::string summaryLine(const corvand::SimilarReport& report);
// The nothing-found panel's title and detail; a stopped search says so and how far it got.
std::string nothingFoundTitle(const corvand::SimilarReport& report);
std::string nothingFoundDetail(const corvand::SimilarReport& report);
// "Select the versions you don’t need", or "3 photos selected · 12.4 MB" for the selected photos of the report.
std::string selectionLine(const corvand::SimilarReport& report, const std::set<std::string>& selection);
// The number of photos of the report that are selected.
size_t selectedCount(const corvand::SimilarReport& report, const std::set<std::string>& selection);
// "IMG_1.jpg, 4000 by 3000, suggested to keep" (the last part for the best photo only).
std::string tileLabel(const corvand::SimilarPhoto& photo, bool best);
// "4000×3000 · 2.1 MB"
std::string tileDetail(const corvand::SimilarPhoto& photo);

} // namespace vellumin::similar
