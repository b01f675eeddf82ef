/*
 * Turns the guard state, or a single report, into the wording and the accent colour of the Guard
 * screen. Where several conditions can hold at once, the first matching return wins, so the order
 * of the tests is part of the result. Nothing is kept between calls, and a null report, error or
 * source is an ordinary state with its own outcome.
 */
#include "guard/GuardTexts.h"

#include "common/Format.h"
#include "kit/TextHelpers.h"

namespace vellumin::guard {

std::string verdict(const GuardState& state) {
    if (state.busy) return "Checking";
    if (state.error) return "Unavailable";
    if (!state.report) return "Ready";
    // Matches come before the cancelled test, so a check stopped after 3 matches reads "3 found",
    // not "Stopped".
    if (!state.report->matches.empty()) return std::to_string(state.report->matches.size()) + " found";
    if (state.report->cancelled) return "Stopped";
    if (state.report->checked == 0) return "No files";
    return "No matches";
}

// The error is not consulted: with a report still present, its coverage stays visible under
// "Unavailable".
std::string status(const GuardState& state) {
    if (state.busy) return "against the signature rules";
    if (!state.report) return "to check your computer";
    if (state.report->cancelled || state.report->limited) return "partial check · review coverage";
    return corvand::formatInteger(state.report->checked) + " files checked";
}

QColor heroColor(const GuardState& state) {
    if (!state.report) return QColor(178, 222, 255);
    // Tested before completeness, so a partial check with a match is still amber.
    if (!state.report->matches.empty()) return QColor(255, 221, 141);
    // Green only for a check that covered everything: places it could not read leave the question open.
    if (!state.report->complete()) return QColor(178, 222, 255);
    return QColor(138, 226, 198);
}

std::string versionChip(const GuardState& state) {
    return "Signatures " + (state.source ? state.source->version : std::string("unavailable"));
}

std::string dateChip(const GuardState& state, double now) {
    if (state.source && state.source->modified) return "Rules updated " + relativeDate(*state.source->modified, now);
    return "Rules managed by the system";
}

std::string mainButton(const GuardState& state) {
    if (state.busy) return "Stop Check";
    return state.report ? "Check Again" : "Check Now";
}

std::string coverageTitle(const GuardState& state) {
    return state.error ? "Previous check coverage" : "Check coverage";
}

std::string coverageMessage(const corvand::GuardReport& report) {
    if (report.cancelled) return "You stopped this check. The results cover only the files checked so far.";
    // Wins over the match texts below, even when the report has matches.
    if (report.limited)
        return "The 50,000-file limit was reached. Check individual folders to cover the remaining files.";
    if (report.matches.empty())
        return "No signatures matched the checked files. This is a signature check, not a guarantee that this "
               "computer is free of malware.";
    return "A signature match needs review. Inspect the rule names and file paths before choosing any cleanup action.";
}

std::string skippedLabel(const corvand::GuardReport& report) {
    // With 200 issues kept out of 350 skipped, the label ends in "(first 200)"; equal counts give
    // the plain label.
    const auto kept = static_cast<int64_t>(report.issues.size());
    if (kept < report.skipped) return "Skipped details (first " + std::to_string(kept) + ")";
    return "Skipped details";
}

std::string launcherLine(const std::string& path, const std::vector<corvand::StartupItem>& items) {
    std::string labels;
    for (const corvand::StartupItem& item : corvand::StartupScanner::persistence(path, items))
        labels += (labels.empty() ? "" : ", ") + item.label;
    // Returning the empty string lets a caller tell that no launcher was found.
    return labels.empty() ? labels : "Starts automatically through " + labels;
}

} // namespace vellumin::guard
