#pragma once
// The place of the store's notice inside a sheet (Review Cleanup, Scan details).
//
// A sheet covers the main window's status strip, so it shows the store's banner itself. NoticeSlot is a band of fixed
// height, kHeight, that the sheet lays out whether or not there is a notice: the banner, in its docked form
// (NoticeBanner::setDocked), fills the band while the store has a banner text and the band is empty otherwise. No
// other part of the sheet takes its height from the notice, so nothing in the sheet moves under the pointer when a
// notice comes or goes, and the notice never lies over a row. Like the status strip, the band holds two lines of the
// notice; a longer one ends in an ellipsis and the whole text is the banner's tip.
//
// The slot follows the store by itself: it needs no call from its sheet. A transient notice is cleared by the main
// window's BannerTimer; the slot only shows what the store holds.

#include <QWidget>

#include "shell/ShellGeometry.h"

namespace vellumin {

class AppStore;
class KitEnvironment;
class NoticeBanner;

class NoticeSlot : public QWidget {
public:
    NoticeSlot(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    // The banner inside; hidden while the store has no banner text.
    NoticeBanner* banner() const { return banner_; }

    // The band's height: that of the notice's card in the main window's status strip.
    static constexpr int kHeight = shell::kStatusStripHeight - 2 * static_cast<int>(shell::kNoticeVerticalGap);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    AppStore& store_;
    NoticeBanner* banner_;
};

} // namespace vellumin
