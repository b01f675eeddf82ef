#pragma once
// The root view of the main window. It shows either the first-run introduction (while the store's showIntroduction
// is true and an introduction screen exists) or the workspace layout: the navigation sidebar (216 wide), a 1-pixel
// rule, and a column of the toolbar (56 high), a rule, the selected workspace's screen and the status strip.
// The status strip (ShellGeometry's kStatusStripHeight) is always there below the screen, empty or not: the notice
// banner sits at its left while it shows (hidden while the cleanup review is up) and the cleanup bar at its right while
// the queue holds items. So the screen's height never depends on a notice or the bar: they cover none of its rows,
// and nothing of the screen moves under a resting pointer when they come or go. Under the introduction the strip (with
// the banner only) lies below the page, so a notice neither covers the page nor moves it.
// It presents the window's three sheets as the store asks (cleanup review, access sheet of a parked scan, scan
// report), one at a time in that order of preference, and writes their flags back when they close.
//
// The screen of a workspace comes from the hooks' table; a workspace without one shows its placeholder. Switching
// workspaces builds the screen anew, so a screen's own view state starts from its defaults each time.
//
// The shell keeps three things of the store in step with the window: mainWindowVisible (appear, disappear and close
// steps), highContrast (the system's contrast setting, written only when it differs) and the kit environment's flag
// (which follows highContrast, so every view repaints with the right palette).

#include <memory>
#include <optional>
#include <string>

#include <QDialog>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include "shell/NoticeBanner.h"
#include "shell/ShellHooks.h"


class QHBoxLayout;
class QVBoxLayout;

namespace vellumin {

class NavigationSidebar;
class WorkspaceToolbar;

class WorkspaceShell : public QWidget {
public:
    enum class Sheet { none, cleanupReview, scanAccess, scanReport };

    // `hooks` and `environment` must outlive the shell. `clock` times the transient banner (default: a real timer).
    WorkspaceShell(AppStore& store, KitEnvironment& environment, const ShellHooks& hooks,
                   std::unique_ptr<BannerClock> clock = nullptr, QWidget* parent = nullptr);

    // The window's steps.
    void contentAppeared();
    void contentDisappeared();
    void mainWindowClosed();
    // The system's contrast setting, at start and after every change.
    void setSystemContrast(bool increased);

    // Parts, for tests and screenshots.
    NavigationSidebar* sidebar() const { return sidebar_; }
    WorkspaceToolbar* toolbar() const { return toolbar_; }
    QWidget* workspaceLayout() const { return layout_; }
    QWidget* introduction() const { return introduction_; }
    QWidget* currentScreen() const { return screen_; }
    QWidget* cleanupBar() const { return cleanupBar_; }
    NoticeBanner* banner() const { return banner_; }
    QWidget* statusStrip() const { return statusStrip_; }
    // The banner is still coming in or leaving (fading in place).
    bool bannerMoving() const { return bannerMotion_.state() == QAbstractAnimation::Running; }
    const QVariantAnimation& bannerMotion() const { return bannerMotion_; }
    Sheet presentedSheet() const { return sheetKind_; }
    QDialog* sheet() const { return sheet_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showScreen();
    void refreshIntroduction();
    void refreshCleanupBar();
    void refreshBanner();
    void placeBanner(double progress);
    void dockStatusStrip();
    void presentSheets();
    Sheet wantedSheet() const;
    bool sheetStillWanted() const;

    AppStore& store_;
    KitEnvironment& environment_;
    const ShellHooks& hooks_;
    QVBoxLayout* root_;
    QWidget* layout_;
    QVBoxLayout* column_;
    NavigationSidebar* sidebar_;
    WorkspaceToolbar* toolbar_;
    QWidget* contentHost_;
    QVBoxLayout* content_;
    QWidget* screen_ = nullptr;
    QWidget* introduction_ = nullptr;
    QWidget* cleanupBar_ = nullptr;
    QWidget* statusStrip_;
    QHBoxLayout* strip_;
    QWidget* noticeSlot_; // the strip's part left of the cleanup bar, where the banner sits
    NoticeBanner* banner_;
    BannerTimer* bannerTimer_;
    // The banner's transition, in place: 0 is clear, 1 opaque.
    QVariantAnimation bannerMotion_;
    bool bannerLeaving_ = false; // the timer cleared it: it leaves with the transition instead of at once
    QPointer<QDialog> sheet_;
    Sheet sheetKind_ = Sheet::none;
    std::string sheetScanId_;
};

} // namespace vellumin
