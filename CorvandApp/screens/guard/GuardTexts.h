#pragma once
// The texts of the Guard workspace, decided from the store's guard state alone, so every state can be tested without
// a window.

#include <optional>
#include <string>

#include <QColor>

#include "signatures/GuardReport.h"
#include "signatures/SignatureSource.h"
#include "startup/StartupScanner.h"

namespace vellumin::guard {

struct GuardState {
    bool busy = false;
    const corvand::GuardReport* report = nullptr;      // none before the first check
    const std::string* error = nullptr;                 // the last check's or save's failure
    const corvand::SignatureSource* source = nullptr;   // the rules last read
};

inline constexpr const char* kTitle = "Guard";
inline constexpr const char* kDetail = "Check apps, startup items and downloads with the signature rules";
inline constexpr const char* kHeroTitle = "Check your computer against\nthe signature rules.";
inline constexpr const char* kHeroDetail =
    "Run the installed signature rules over your app executables, startup items and downloads. Review any matches "
    "before deciding what happens next.";
inline constexpr const char* kHelper = "Checking reads files on this computer. Nothing is sent anywhere or changed.";
inline constexpr const char* kExplanation =
    "Checks app executables, startup files and the programs they start, and downloaded files. Files over 128 MB, "
    "symbolic links and inaccessible locations are skipped and reported. A check stops at 50,000 candidate files. "
    "Archive contents are not unpacked.";
inline constexpr const char* kScopeNote =
    "Files over 128 MB and inaccessible files are skipped. App resources that are not executable, symbolic links and "
    "archive contents are outside this check’s scope.";
inline constexpr const char* kErrorTitle = "The check could not finish";

// The hero's figure: "Checking", "Unavailable", "Ready", "<n> found", "Stopped", "No files" or "No matches".
std::string verdict(const GuardState& state);
// The line under it: "against the signature rules", "to check your computer", "partial check · review coverage" or
// "<checked, grouped> files checked".
std::string status(const GuardState& state);
// Light blue without a report, amber with a match, green without.
QColor heroColor(const GuardState& state);
// "Signatures <version>" (or "unavailable"), "Rules updated <relative date>" (or "Rules managed by the system"),
// "Read only".
std::string versionChip(const GuardState& state);
std::string dateChip(const GuardState& state, double now);
// "Stop Check", "Check Now" or "Check Again".
std::string mainButton(const GuardState& state);
// "Previous check coverage" while an error is shown, else "Check coverage".
std::string coverageTitle(const GuardState& state);
// The coverage sentence: stopped, limited, no match or review.
std::string coverageMessage(const corvand::GuardReport& report);
// "Skipped details", with " (first <n>)" when fewer issues were kept than problems counted.
std::string skippedLabel(const corvand::GuardReport& report);
// "Starts automatically through " and the labels of the startup items that launch `path`, joined by ", "; empty when
// none does. Every launcher is named, also one a removal would leave alone.
std::string launcherLine(const std::string& path, const std::vector<corvand::StartupItem>& items);

} // namespace vellumin::guard
