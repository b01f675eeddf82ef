#pragma once
// What the Large Files screen shows, computed from the store's report and the screen's four filter settings: the
// visible files, their order, and every text of the summary, selection, row and progress lines. No widgets here.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "largefiles/LargeFileScanner.h"

namespace vellumin::largefiles {

// The screen's filter settings, with their initial values.
struct LargeFilesFilter {
    int64_t minimum = 100'000'000; // smallest reclaimable bytes shown
    int age = 0;                   // days since last use; 0 shows any date
    std::string kind = "All";      // one of kKindLabels
    bool sortByAge = false;        // false: largest first; true: oldest first
};

// Labels of the kind filter in menu order: "All", "Videos", "Archives", "Disk images", "Documents", "Other".
extern const std::vector<std::string_view> kKindLabels;
struct AgeChoice {
    int days;
    std::string_view label;
};
extern const std::vector<AgeChoice> kAgeChoices;
struct SizeChoice {
    std::string_view label;
    int64_t bytes;
};
extern const std::vector<SizeChoice> kSizeChoices;
// Every scan this screen starts collects files of at least this size; the larger choices only narrow the list.
inline constexpr int64_t kScanMinimum = 100'000'000;

// True when the kind filter `label` lets a file of `kind` through (an unknown label lets everything through).
bool matchesKind(std::string_view label, corvand::FileKind kind) noexcept;

// The visible files of `report` (none without a report) at `now` (seconds since 1970): reclaimable at least the
// minimum, last used strictly before now − age days when age is set, and of a matching kind; then a stable sort by
// reclaimable (larger first) or by last use (earlier first).
std::vector<corvand::LargeFile> visibleFiles(const corvand::LargeFileReport* report, const LargeFilesFilter& filter,
                                             double now);
// The visible files whose path is ticked.
std::vector<corvand::LargeFile> selectedFiles(const std::vector<corvand::LargeFile>& visible,
                                              const std::set<std::string>& ticked);

// "3 files · 1.2 GB · checked 10 files in 4 folders" with the partial and unreadable notes.
std::string summaryLine(const corvand::LargeFileReport& report, const std::vector<corvand::LargeFile>& visible);
// "2 files selected · 600 MB", or "Select files to review".
std::string selectionLine(const std::vector<corvand::LargeFile>& selected);
// "<bytes> shared" when enough of the file is shared with other files, otherwise nothing.
std::optional<std::string> sharedNote(const corvand::LargeFile& file);
// "Opened <relative date>" or "Modified <relative date>".
std::string dateLine(const corvand::LargeFile& file, double now);
// The progress card's detail: "Starting…" before the first progress.
std::string progressDetail(const std::optional<corvand::LargeFileProgress>& progress);

} // namespace vellumin::largefiles
