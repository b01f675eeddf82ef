#pragma once
// The user-visible texts of the cleanup bar and the review sheet, kept together so the wording is reviewed in one
// place. Counts use the locale's digit grouping ("1,234 items" in an English locale).

#include <cstdint>
#include <string>

namespace vellumin::cleanup {

// "1 item" / "3 items".
std::string countText(int64_t count);

// The bar's first line: count text + " ready to review".
std::string barTitle(int64_t count);
// The bar's second line: the queue's size + " selected · nothing removed yet".
std::string barDetail(int64_t bytes);

inline constexpr const char* kReviewTitle = "Review Cleanup";
inline constexpr const char* kReviewDetail = "Check each item before it moves to the Trash";
inline constexpr const char* kEmptyTitle = "Nothing selected for cleanup";
inline constexpr const char* kEmptyDetail =
    "Add files from Explore, Deep Clean, Duplicates or Apps. They\u2019ll wait here until you review them.";
inline constexpr const char* kSummaryTail = "to move to the Trash";
inline constexpr const char* kTrashNote = "Items move to the Trash. Space is usually released when you empty it.";
inline constexpr const char* kMoveTitle = "Move to Trash\u2026";
inline constexpr const char* kMovingTitle = "Moving\u2026";
inline constexpr const char* kRemoveAll = "Remove All";
inline constexpr const char* kDone = "Done";
inline constexpr const char* kRevealTip = "Show in Files";
inline constexpr const char* kRemoveTip = "Remove from cleanup";

// Accessible names of a row's two buttons.
std::string revealLabel(const std::string& name);
std::string removeLabel(const std::string& name);

} // namespace vellumin::cleanup
