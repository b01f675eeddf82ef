#pragma once
// What the Deep Clean screen shows, worked out from the store's values without any widget: the user-visible texts of
// both modes in one place, the selection state of a junk group, which group or developer hit is current, the split of
// the hits into safe ones and ones to review, and whether a scanned node already waits in the cleanup queue.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "developer/CleanupRule.h"
#include "helperclient/HelperRegistration.h"
#include "junk/JunkReport.h"
#include "viewmodel/QueueItem.h"

namespace vellumin::clean {

// ---- Texts of the junk mode
inline constexpr const char* kJunkBusyTitle = "Looking for junk.";
inline constexpr const char* kJunkBusyDetail = "Checking app caches, logs, developer files, installers and the Trash, "
                                               "and measuring exactly how much space each would free.";
inline constexpr const char* kJunkStartTitle = "Find junk on this computer.";
inline constexpr const char* kJunkStartDetail = "App caches, logs, developer files, old installers and the Trash, from "
                                                "the places they actually live. Review everything before you clean.";
inline constexpr const char* kJunkStartHelper =
    "Takes seconds. Caches and logs are removed right away; anything you created goes to the Trash.";
inline constexpr const char* kJunkEmptyTitle = "No junk found";
inline constexpr const char* kJunkEmptyDetail =
    "Caches, logs and developer files are already tidy. Check again after a while, or look for large files in Explore.";
// Only the caches of sandboxed applications need full file access here; the Trash is read either way.
inline constexpr const char* kFullAccessNote =
    "Without full file access, caches inside sandboxed apps can’t be checked.";
inline constexpr const char* kInUseHelp = "This app is running. Quit it to clean its cache safely.";
inline constexpr const char* kRevealHelp = "Show in Files";

// ---- Texts of the developer mode
inline constexpr const char* kDeveloperStartDetail =
    "Find node_modules, Pods, .build and other generated folders beside their project files, plus Docker storage to "
    "review. Tool caches are also part of Everything.";
inline constexpr const char* kDeveloperStartHelper =
    "Scanning reads file sizes only. Nothing is removed until you confirm.";
inline constexpr const char* kDeveloperPreparing = "Finding cleanup suggestions…";
inline constexpr const char* kDeveloperEmptyTitle = "No developer files found";
inline constexpr const char* kDeveloperEmptyDetail = "This scan has no known build data or package caches. Scan your "
                                                     "Home folder, or choose a projects folder on another disk.";
inline constexpr const char* kDeveloperAdvice = "Quit the tools you’re cleaning and stop builds first.";
inline constexpr const char* kSafeSection = "Regenerates automatically";
inline constexpr const char* kReviewSection = "Review before removing";
inline constexpr const char* kManageInApp = "Remove these from within their app";

// The heading of the screen in a mode: title and detail.
struct Heading {
    const char* title;
    const char* detail;
};
Heading heading(bool developer) noexcept;

// ---- Junk groups and their selection

// Whether the group's items are selected: true all of them, false none (also for a group without items), none for
// some ("partly").
std::optional<bool> selectionState(const corvand::JunkGroup& group, const std::set<std::string>& selection);
// The saturating sum of the bytes of the group's selected items.
int64_t selectedBytes(const corvand::JunkGroup& group, const std::set<std::string>& selection);
// "<selected> selected" while any item is selected, else "<group total> found".
std::string groupSubtitle(const corvand::JunkGroup& group, const std::set<std::string>& selection);
// The group shown in the detail pane: the first whose id is `chosen`, else the report's first; none without groups.
const corvand::JunkGroup* currentGroup(const corvand::JunkReport* report, const std::optional<std::string>& chosen);

// How a category's items leave the disk, as the detail pane says it.
struct RemovalLabel {
    const char* text;
    const char* symbol;
};
RemovalLabel removalLabel(const corvand::JunkCategory& category) noexcept;
// True when the category's icon takes the colour of things removed outright (not the accent colour).
bool removedOutright(const corvand::JunkCategory& category) noexcept;
// The name an item row shows: its owner, else its file name.
const std::string& displayName(const corvand::JunkItem& item) noexcept;

// "selected of <total> found · scanned <when>" under the selected total.
std::string reportCaption(const corvand::JunkReport& report, double now);

// The progress card's detail: "Finding locations to check…" until the locations are known, then "Checked 3 of 1,204
// locations" (the checked count without grouping); and its fraction, none while the total is unknown.
std::string progressDetail(const corvand::JunkProgress& progress);
std::optional<double> progressFraction(const corvand::JunkProgress& progress) noexcept;

// The local-snapshot card: "2 local snapshots", and the line naming the oldest (the first name) by its date, or
// "earlier" when the name gives no date.
std::string snapshotCountLine(int64_t count);
std::string snapshotOldestLine(std::string_view firstName, double now);

// The notice shown while system clean-up is not available: the message and the button's title; the button checks
// the helper again when it is enabled and asks to include it otherwise.
struct HelperNotice {
    std::string message;
    const char* button;
    bool checkAgain;
};
HelperNotice helperNotice(HelperStatus status, const std::optional<std::string>& issue);

// ---- Developer hits

// The hits listed as safe (regenerable and not review-only) and the others, each in the published order.
std::vector<const corvand::PresetHit*> safeHits(const std::vector<corvand::PresetHit>& hits);
std::vector<const corvand::PresetHit*> reviewHits(const std::vector<corvand::PresetHit>& hits);
// The hit of the detail pane: the first whose rule id is `chosen`, else the first safe hit, else the first to review.
const corvand::PresetHit* currentHit(const std::vector<corvand::PresetHit>& hits,
                                     const std::optional<std::string>& chosen);

// "1 item", "1,234 items"; a review-only rule's row adds "Manage in its app · " in front.
std::string hitSubtitle(const corvand::PresetHit& hit);
// "1 location", "12 locations".
std::string locationCount(int64_t count);
// "· <last component of the scanned folder>", with " · partial scan" for a stopped scan or one with warnings.
std::string scanLine(std::string_view rootPath, bool partial);

// True when a queued item is the node's path or a folder holding it (plain text comparison, "/" as separator).
bool inCleanup(std::string_view nodePath, const std::vector<QueueItem>& queue) noexcept;

} // namespace vellumin::clean
