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

// --- Notice banner -----------------------------------------------------------------------------------------------
inline constexpr double kBannerMaxWidth = 650;
inline constexpr double kBannerSideInset = 30;
inline constexpr int kBannerMaxLines = 5;

// The banner has a lane of its own in the workspace column, between the screen and the cleanup bar (or under the
// introduction), so it never lies over a control or text: the screen above gives up the lane's height while a banner
// shows. In the lane the banner sits 12 below the screen and 18 above the lane's bottom edge (the cleanup bar's top,
// or the window's bottom edge without a queue).
inline constexpr double kBannerTopGap = 12;
inline constexpr double kBannerBottomGap = 18;

// The height of the lane for a banner `bannerHeight` high.
double bannerLaneHeight(double bannerHeight);

// Where the banner goes in a lane `laneWidth` wide when it is `bannerHeight` high: centred, at most 650 wide and 30
// from each side, kBannerTopGap below the lane's top.
struct BannerFrame {
    double x = 0, y = 0, width = 0, height = 0;
};
BannerFrame bannerFrame(double laneWidth, double bannerHeight);

} // namespace vellumin::shell
