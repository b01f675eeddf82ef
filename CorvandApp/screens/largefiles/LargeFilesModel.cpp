/*
 * Turns a scan report and the filter settings into the list the screen shows and the sentences
 * around it. The functions keep no state: the caller passes in the report, the ticked paths and
 * the current time. The visible list is computed first, and the selection and the summary are then
 * derived from it, so their counts and sums follow the filter. Sizes are reclaimable bytes, except
 * in the note on shared space, which compares them with the allocated ones.
 */
#include "largefiles/LargeFilesModel.h"

#include <algorithm>

#include "common/Format.h"
#include "kit/TextHelpers.h"

namespace vellumin::largefiles {

using corvand::FileKind;
using corvand::LargeFile;
using corvand::LargeFileReport;

const std::vector<std::string_view> kKindLabels = {"All", "Videos", "Archives", "Disk images", "Documents", "Other"};
const std::vector<AgeChoice> kAgeChoices = {
    {0, "Any time"}, {180, "Not used in 6 months"}, {365, "Not used in a year"}, {730, "Not used in 2 years"}};
const std::vector<SizeChoice> kSizeChoices = {{"100 MB and up", 100'000'000},
                                              {"500 MB and up", 500'000'000},
                                              {"1 GB and up", 1'000'000'000},
                                              {"5 GB and up", 5'000'000'000}};

bool matchesKind(std::string_view label, FileKind kind) noexcept {
    if (label == "Videos") return kind == FileKind::video;
    if (label == "Archives") return kind == FileKind::archive;
    if (label == "Disk images") return kind == FileKind::diskImage;
    // Audio and images go under Documents, so "Other" below has to exclude them too; otherwise
    // such a file would appear under both labels.
    if (label == "Documents") return kind == FileKind::audio || kind == FileKind::image || kind == FileKind::document;
    if (label == "Other")
        return kind != FileKind::video && kind != FileKind::archive && kind != FileKind::diskImage &&
               kind != FileKind::document && kind != FileKind::image && kind != FileKind::audio;
    return true;
}

std::vector<LargeFile> visibleFiles(const LargeFileReport* report, const LargeFilesFilter& filter, double now) {
    std::vector<LargeFile> files;
    if (!report) return files;
    // With an age of 180 days the cutoff lies 15,552,000 seconds before `now`.
    const double cutoff = now + filter.age * -86'400.0;
    for (const LargeFile& file : report->files) {
        // A file of exactly the minimum stays in the list.
        if (file.reclaimable < filter.minimum) continue;
        // A file last used exactly at the cutoff is left out; age 0 skips the test altogether.
        if (filter.age != 0 && !(file.lastUsed() < cutoff)) continue;
        if (!matchesKind(filter.kind, file.kind)) continue;
        files.push_back(file);
    }
    // Files that tie keep the order they have in the report, so the list doesn't shuffle between
    // rebuilds.
    if (filter.sortByAge)
        std::stable_sort(files.begin(), files.end(),
                         [](const LargeFile& a, const LargeFile& b) { return a.lastUsed() < b.lastUsed(); });
    else
        std::stable_sort(files.begin(), files.end(),
                         [](const LargeFile& a, const LargeFile& b) { return a.reclaimable > b.reclaimable; });
    return files;
}

std::vector<LargeFile> selectedFiles(const std::vector<LargeFile>& visible, const std::set<std::string>& ticked) {
    std::vector<LargeFile> selected;
    // Walks the visible files rather than the ticked paths: the result keeps the order on screen,
    // and a ticked file that the filter hides is not included.
    for (const LargeFile& file : visible)
        if (ticked.count(file.path)) selected.push_back(file);
    return selected;
}

static int64_t reclaimableSum(const std::vector<LargeFile>& files) {
    int64_t sum = 0;
    for (const LargeFile& file : files) sum += file.reclaimable;
    return sum;
}

// The count and size describe the filtered list, while the checked figures describe the whole scan
// and don't change with the filter.
std::string summaryLine(const LargeFileReport& report, const std::vector<LargeFile>& visible) {
    std::string line = itemCount(static_cast<int64_t>(visible.size()), "file") + " · " +
                       corvand::formatBytes(reclaimableSum(visible)) + " · checked " +
                       corvand::formatInteger(report.examined) + " files in " + corvand::formatInteger(report.folders) +
                       " folders";
    if (report.cancelled) line += " · stopped early, results are partial";
    if (!report.unreadable.empty())
        line += " · " + itemCount(static_cast<int64_t>(report.unreadable.size()), "folder") +
                " couldn’t be read";
    return line;
}

std::string selectionLine(const std::vector<LargeFile>& selected) {
    if (selected.empty()) return "Select files to review";
    return itemCount(static_cast<int64_t>(selected.size()), "file") + " selected · " +
           corvand::formatBytes(reclaimableSum(selected));
}

std::optional<std::string> sharedNote(const LargeFile& file) {
    const int64_t shared = file.allocated - file.reclaimable;
    // Below 10 MB a fixed amount decides, so a 4 MB file needs more than 1 MB shared. From there
    // on it is a tenth: a 50 MB file needs more than 5 MB.
    const bool show = file.allocated < 10'000'000 ? shared > 1'000'000 : shared > file.allocated / 10;
    if (!show) return std::nullopt;
    return corvand::formatBytes(shared) + " shared";
}

std::string dateLine(const LargeFile& file, double now) {
    // The opening time wins when it is known; the modification time only stands in for a missing
    // one.
    if (file.lastOpened) return "Opened " + relativeDate(*file.lastOpened, now);
    return "Modified " + relativeDate(file.modified, now);
}

std::string progressDetail(const std::optional<corvand::LargeFileProgress>& progress) {
    if (!progress) return "Starting…";
    return corvand::formatInteger(progress->folders) + " folders · " + corvand::formatInteger(progress->files) +
           " files · " + itemCount(progress->found, "large file");
}

} // namespace vellumin::largefiles
