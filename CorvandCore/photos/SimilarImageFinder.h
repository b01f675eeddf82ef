#pragma once
// Finds groups of similar photos (resized, re-encoded, slightly cropped or lightly edited copies of one picture, and
// bursts) in a few of the user's folders. It reads files only: nothing on disk is changed.
//
// A search collects the candidate files, analyses each into a record and a feature print on at most four worker
// threads, then joins photos whose prints lie within `kThreshold` of each other (single linkage through a union-find)
// and orders every group best photo first, the groups by the bytes their extra versions take.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/UserDirs.h"
#include "common/PlaceTable.h"
#include "common/ScanControl.h"
#include "photos/SimilarPhoto.h"

namespace corvand::SimilarImageFinder {

inline constexpr int kMinimumSide = 64;        // pixels, both directions
inline constexpr int kThumbnailSide = 512;     // the analysis picture's longer side at most
inline constexpr int kMaxWorkers = 4;
inline constexpr int64_t kMinimumBytes = 50'000; // what the application passes
// The largest feature-print distance at which two photos are joined.
inline constexpr float kThreshold = 0.35f;
// Up to this many photos every pair is compared; above it each photo only with the kWindow after it in capture order.
inline constexpr size_t kFullComparison = 12'000;
inline constexpr size_t kWindow = 500;
// Groups below this size are ordered by insertion; larger ones by a merge (both stable).
inline constexpr size_t kInsertionLimit = 64;

inline constexpr const char* kPhaseFinding = "Finding photos";
inline constexpr const char* kPhaseComparing = "Comparing photos";
inline constexpr const char* kPhaseGrouping = "Grouping similar photos";

using Analysed = std::pair<SimilarPhoto, std::vector<float>>;
// Called from the calling thread and, concurrently, from the workers; `done` values may arrive out of order.
using ProgressFn = std::function<void(const SimilarProgress&)>;

// The 17 lower-case extensions of candidate files, in declaration order.
const std::vector<std::string>& extensions();

// The photo folders of a user: the XDG pictures, desktop, documents and download folders from `dirs`, each falling back
// to "<home>/Pictures", "Desktop", "Documents" or "Downloads" when its entry is missing; in that order.
std::vector<std::string> defaultFolders(const std::string& home, const std::vector<UserDir>& dirs);
// The same with the user-dirs.dirs of the table's user.
std::vector<std::string> defaultFolders(const PlaceTable& places);

// Where a search is: the folder it last came to or the file it last began to read, so its owner can name the mount a
// search that stopped telling its life waits on. Any thread.
class SearchSite {
public:
    void at(std::string path);
    std::string path() const;

private:
    mutable std::mutex mutex_;
    std::string path_;
};

// Runs a whole search on the calling thread and up to kMaxWorkers threads; never throws. Every look at a folder or a
// file on a mount that may stop answering is bounded by that mount's silence (MountMap): a mount silent or going
// silent is passed over with one note in the report's passedOver, and the search goes on. Each folder listed, each
// entry looked at and each piece of a file read is a poll of `control`. `site`, when given, is told where the search is.
SimilarReport find(const std::vector<std::string>& folders, int64_t minimumBytes, const ScanControl& control,
                   const ProgressFn& progress, SearchSite* site = nullptr);

// The candidate files: folder by folder in the given order, each walked depth first in the order its entries are read.
// A candidate is a regular file (a symbolic link is not followed), not hidden and not inside a hidden folder, with an
// extension from `extensions()` (compared in lower case) and at least `minimumBytes` bytes. Folders are resolved
// first: a folder given twice is walked once, and a file reached twice (through nested folders or hard links) is
// collected once. A missing or unreadable folder contributes nothing. Stops collecting when `control` is cancelled.
// A folder is followed through the map of mounts; one on a mount that does not answer (MountMap), a mount met below a
// folder that does not answer its probe, and a folder whose mount stops answering while it is listed are passed over,
// never waited for, and one note per mount is added to `passedOver` when given.
std::vector<std::string> collect(const std::vector<std::string>& folders, int64_t minimumBytes,
                                 const ScanControl& control, std::vector<std::string>* passedOver = nullptr);

// The record and feature print of one file, or nothing (with the reason in `error` when given) when the file can't be
// used: unreadable, not an image of a supported format, damaged or truncated, smaller than kMinimumSide in either
// direction as declared, or larger than the decoder's limits. The file is read with no limit (find bounds its reads).
std::optional<Analysed> analyze(const std::string& path, std::string* error = nullptr);

// The Euclidean distance of two prints; +∞ when `a` is empty or the lengths differ.
float distance(std::span<const float> a, std::span<const float> b);

// The groups of the analysed photos (photos matching nothing are in none), ordered as told above. Pure.
std::vector<SimilarGroup> cluster(std::vector<Analysed> photos);

// True when `a` ranks before `b` in a group: a quality higher by more than 0.05, else more pixels, else more bytes,
// else the path that sorts first (byte order). The tolerance makes this no strict weak ordering, so it is only ever
// used by orderBestFirst.
bool ranksBefore(const SimilarPhoto& a, const SimilarPhoto& b);
// Sorts a group best first, stably: insertion below kInsertionLimit photos (each photo moves ahead while it ranks
// before the one in front of it), a merge above.
void orderBestFirst(std::vector<SimilarPhoto>& photos);

} // namespace corvand::SimilarImageFinder
