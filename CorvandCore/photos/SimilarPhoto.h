#pragma once
// The records of a similar-photo search: one analysed photo, one group of similar photos (best first), one progress
// value and the report a search returns. Plain values; every operation here is pure and may run on any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cleanup/RemovedPaths.h"
#include "common/FileStamp.h"

namespace corvand {

struct SimilarPhoto {
    std::string path;                 // absolute path of the file (bytes as the file system holds them)
    std::string name;                 // last path component
    FileStamp stamp;                  // the file's identity when it was analysed
    int64_t bytes = 0;                // allocated size (st_blocks × 512), 0 when lstat failed
    int pixelWidth = 0;               // as the file declares it, before any orientation is applied
    int pixelHeight = 0;
    std::optional<double> captured;   // EXIF capture date, seconds since 1970
    double quality = 0;               // aesthetics score; no scorer on this system, so always 0

    int64_t pixels() const noexcept { return int64_t{pixelWidth} * int64_t{pixelHeight}; }
    const std::string& id() const noexcept { return path; }
    bool operator==(const SimilarPhoto&) const = default;
};

struct SimilarProgress {
    std::string phase;   // "Finding photos", "Comparing photos" or "Grouping similar photos"
    int done = 0;        // files finished so far while comparing, else 0
    int total = 0;       // files to compare while comparing, else 0
    std::string current; // the file just finished; "<count> photos" while grouping; empty while finding
    bool operator==(const SimilarProgress&) const = default;
};

struct SimilarGroup {
    std::vector<SimilarPhoto> photos; // best first; at least two in every group a search makes

    // The paths in photo order joined with "|".
    std::string id() const;
    // The first photo; a group is never empty.
    const SimilarPhoto& best() const { return photos.front(); }
    // The allocated bytes of every photo but the first (0 with fewer than two photos), saturating.
    int64_t extraBytes() const noexcept;
    bool operator==(const SimilarGroup&) const = default;
};

struct SimilarReport {
    std::vector<SimilarGroup> groups; // largest extraBytes first
    int examined = 0;                 // files collected for analysis
    int unreadable = 0;               // collected files that gave no analysed photo
    int analysed = 0;                 // files analysed into a photo (examined − unreadable)
    bool cancelled = false;
    double duration = 0;              // seconds from the start of collecting to the end of grouping
    // Why files were skipped ("<path>: <reason>"), at most kMaxNotes of them; nothing is shown for a skipped file.
    std::vector<std::string> notes;
    // The mounts met below the folders that did not answer and were passed over, one text each ("Photos on “nas”
    // weren’t checked: it isn’t responding."): said to the user.
    std::vector<std::string> passedOver;

    static constexpr size_t kMaxNotes = 200;

    // The report without the photos that `removed` covers; a group left with fewer than two photos is dropped. The
    // remaining photos and groups keep their order; the counters are copied.
    SimilarReport removing(const RemovedPaths& removed) const;
    bool operator==(const SimilarReport&) const = default;
};

} // namespace corvand
