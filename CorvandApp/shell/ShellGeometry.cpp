/*
 * Turns measured sizes and a few flags into layout values for the main window. Each function works
 * from its arguments alone and keeps nothing between calls, so a caller asks again after a resize
 * or a store change.
 */
#include "shell/ShellGeometry.h"

#include <algorithm>

#include "kit/TextHelpers.h"

namespace vellumin::shell {

// The roomy values are the struct's defaults, so only the compact ones are assigned; a height of
// exactly 840 stays roomy.
SidebarMetrics sidebarMetrics(double sidebarHeight) {
    SidebarMetrics m;
    m.compact = sidebarHeight < kCompactSidebarBelow;
    if (m.compact) {
        m.brandArtwork = 70;
        m.brandTop = 36;
        m.brandBottom = 10;
        m.sectionTop = 7;
        m.sectionBottom = 5;
        m.rowArtwork = 36;
        m.rowHeight = 46;
    }
    return m;
}

bool isExploring(Workspace workspace, bool hasFocus) { return workspace == Workspace::explore && hasFocus; }

ToolbarItems toolbarItems(bool exploring, double toolbarWidth, bool scanning, int64_t queueCount) {
    ToolbarItems items;
    items.location = exploring;
    items.nameFilter = exploring && toolbarWidth > kNameFilterWiderThan;
    items.stopScan = scanning;
    items.panelToggles = exploring;
    items.cleanupCount = queueCount > 0;
    return items;
}

std::string reviewCleanupLabel(int64_t queueCount, const char* locale) {
    if (queueCount <= 0) return "Review Cleanup";
    return "Review Cleanup, " + itemCount(queueCount, "item", std::nullopt, locale);
}

BannerFrame bannerFrame(double slotWidth, double stripHeight, bool centred) {
    BannerFrame f;
    // A 1000-wide slot leaves 968, capped to 650, with x 175 when centred; a slot under 32 gives
    // width 0, not a negative one.
    f.width = std::clamp(slotWidth - 2 * kNoticeSideInset, 0.0, kBannerMaxWidth);
    f.x = centred ? (slotWidth - f.width) / 2 : kNoticeSideInset;
    f.y = kNoticeVerticalGap;
    f.height = std::max(0.0, stripHeight - 2 * kNoticeVerticalGap);
    return f;
}

} // namespace vellumin::shell
