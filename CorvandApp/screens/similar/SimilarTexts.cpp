/*
 * Turns the values of a similar-photo search into display strings: progress, result summary, empty
 * result, selection and tile captions. The functions are pure: they keep no state and can be
 * called in any order with whatever report the caller holds. Photo counts go through one helper,
 * so digit grouping and singular or plural agree between the lines. Selections are matched against
 * the report by path, so what counts is the overlap of the two.
 */
#include "similar/SimilarTexts.h"

#include "common/Format.h"

namespace vellumin::similar {

namespace {

// Exactly 1 takes the singular; 0 takes the plural, as in "0 photos".
std::string counted(int64_t count, const char* singular, const char* plural) {
    return corvand::formatInteger(count) + " " + (count == 1 ? singular : plural);
}

} // namespace

std::string progressDetail(const std::optional<corvand::SimilarProgress>& progress) {
    if (!progress)
        return "Starting\u2026";
    // Without a usable total there is nothing to count against, so the start of the phase name
    // picks the sentence. Renaming the "Grouping" phase would silently turn its text into "Looking
    // for photos…".
    if (progress->total < 1)
        return progress->phase.starts_with("Grouping") ? "Matching near-identical shots\u2026"
                                                       : "Looking for photos\u2026";
    return corvand::formatInteger(progress->done) + " of " + counted(progress->total, "photo", "photos");
}

std::string summaryLine(const corvand::SimilarReport& report) {
    int64_t extra = 0;
    for (const corvand::SimilarGroup& group : report.groups)
        extra += group.extraBytes();
    std::string line = counted(static_cast<int64_t>(report.groups.size()), "group", "groups") + " \u00b7 " +
                       corvand::formatBytes(extra) + " in extra versions \u00b7 ";
    // A stopped search quotes `analysed`, since `examined` may include photos it had not compared
    // yet.
    if (report.cancelled)
        return line + "stopped after " + counted(report.analysed, "photo", "photos");
    return line + counted(report.examined, "photo", "photos") + " compared";
}

std::string nothingFoundTitle(const corvand::SimilarReport& report) {
    return report.cancelled ? "Search stopped" : "No similar photos found";
}

std::string nothingFoundDetail(const corvand::SimilarReport& report) {
    if (report.cancelled)
        return "Stopped after comparing " + counted(report.analysed, "photo", "photos") +
               ". Scan again to compare them all.";
    return "Checked " + counted(report.examined, "photo", "photos") +
           " in Pictures, Desktop, Documents and Downloads.";
}

size_t selectedCount(const corvand::SimilarReport& report, const std::set<std::string>& selection) {
    size_t count = 0;
    for (const corvand::SimilarGroup& group : report.groups)
        for (const corvand::SimilarPhoto& photo : group.photos)
            count += selection.contains(photo.path) ? 1 : 0;
    return count;
}

// Walks the report rather than the selection, so selected paths that the report lacks add neither
// to the count nor to the bytes.
std::string selectionLine(const corvand::SimilarReport& report, const std::set<std::string>& selection) {
    int64_t count = 0, bytes = 0;
    for (const corvand::SimilarGroup& group : report.groups)
        for (const corvand::SimilarPhoto& photo : group.photos)
            if (selection.contains(photo.path)) {
                ++count;
                bytes += photo.bytes;
            }
    if (count == 0)
        return kNothingSelected;
    return counted(count, "photo", "photos") + " selected \u00b7 " + corvand::formatBytes(bytes);
}

std::string tileLabel(const corvand::SimilarPhoto& photo, bool best) {
    return photo.name + ", " + std::to_string(photo.pixelWidth) + " by " + std::to_string(photo.pixelHeight) +
           (best ? ", suggested to keep" : "");
}

std::string tileDetail(const corvand::SimilarPhoto& photo) {
    return std::to_string(photo.pixelWidth) + "\u00d7" + std::to_string(photo.pixelHeight) + " \u00b7 " +
           corvand::formatBytes(photo.bytes);
}

} // namespace vellumin::similar
