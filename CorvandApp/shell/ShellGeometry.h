#pragma once
// The layout numbers of the main window as plain functions, so they can be checked without a display: the window's
// sizes, the sidebar's compact form, which controls the toolbar shows, and where the notice banner sits. Lengths are
// device-independent pixels (one point of the design is one pixel).

#include <cstdint>
#include <string>

#include "viewmodel/Workspace.h"

namespace vellumin::shell {

inline constexpr int kDefaultWindowWidth = 1440;
inline constexpr int kDefaultWindowHeight = 900;
inline constexpr int kMinimumWindowWidth = 1040;
inline constexpr int kMinimumWindowHeight = 700;

inline constexpr int kSidebarWidth = 216;
inline constexpr int kToolbarHeight = 56;

// --- Navigation sidebar ------------------------------------------------------------------------------------------
inline constexpr double kCompactSidebarBelow = 840;

struct SidebarMetrics {
    bool compact = false;     // the sidebar is less than 840 high
    double brandArtwork = 86; // 70 compact
    double brandTop = 44;     // padding above the brand header: 36 compact
    double brandBottom = 20;  // below it: 10 compact
    double sectionTop = 13;   // above a section heading: 7 compact
    double sectionBottom = 9; // below it: 5 compact
    double rowArtwork = 42;   // 36 compact
    double rowHeight = 54;    // 46 compact
};
SidebarMetrics sidebarMetrics(double sidebarHeight);

// --- Workspace toolbar -------------------------------------------------------------------------------------------
inline constexpr double kNameFilterWiderThan = 760;

// A scan is being explored: the Explore workspace is shown and a folder is in focus.
bool isExploring(Workspace workspace, bool hasFocus);

// Which items the toolbar's row holds, left to right (the flexible space always sits after the location).
struct ToolbarItems {
    bool location = false;     // back button and folder name
    bool nameFilter = false;   // exploring and the toolbar wider than 760
    bool stopScan = false;     // a scan runs; otherwise the scan menu
    bool panelToggles = false; // scan sidebar and inspector toggles
    bool cleanupCount = false; // the Review Cleanup button shows the queue's count
};
ToolbarItems toolbarItems(bool exploring, double toolbarWidth, bool scanning, int64_t queueCount);

// The Review Cleanup button's accessible name: "Review Cleanup" for an empty queue, otherwise "Review Cleanup, "
// followed by the count with the locale's grouping and " item" or " items".
std::string reviewCleanupLabel(int64_t queueCount, const char* locale = nullptr);

// --- Status strip and notice banner ------------------------------------------------------------------------------
inline constexpr double kBannerMaxWidth = 650;
inline constexpr int kBannerMaxLines = 5;

// Below the screen the workspace column keeps a status strip of a fixed height, present whether or not there is
// anything to show in it: the notice banner at its left and, while the queue holds items, the cleanup bar at its
// right. Neither ever needs height from the screen, so no row of a table and no control of a screen is covered,
// shortened away or moved when a notice or the bar comes or goes. Under the introduction the same strip (without the
// bar) lies below the page, which keeps the rest of the window whatever the notice does.
inline constexpr int kStatusStripHeight = 64;
// The banner's card sits this far inside the strip above and below, and this far from the strip's left edge (or
// from each side, centred, under the introduction).
inline constexpr double kNoticeVerticalGap = 7;
inline constexpr double kNoticeSideInset = 16;

// Where the banner's card goes in a strip slot `slotWidth` wide and `stripHeight` high: at most 650 wide and
// kNoticeSideInset from the side(s), kNoticeVerticalGap from the top and bottom; at the left of the slot, or in its
// middle when `centred`.
struct BannerFrame {
    double x = 0, y = 0, width = 0, height = 0;
};
BannerFrame bannerFrame(double slotWidth, double stripHeight, bool centred);

} // namespace vellumin::shell
