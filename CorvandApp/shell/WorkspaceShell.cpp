#include "shell/WorkspaceShell.h"

#include <QApplication>

#include <cmath>
#include <functional>
#include <utility>

#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include "kit/KitEnvironment.h"
#include "kit/StatusOrb.h"
#include "shell/NavigationSidebar.h"
#include "shell/ShellGeometry.h"
#include "shell/WorkspacePlaceholder.h"
#include "shell/WorkspaceToolbar.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// A 1-pixel line in the palette's `border`.
class Rule : public QWidget {
public:
    Rule(KitEnvironment& environment, Qt::Orientation orientation, QWidget* parent)
        : QWidget(parent), environment_(environment) {
        if (orientation == Qt::Vertical) setFixedWidth(1);
        else setFixedHeight(1);
        connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), environment_.theme().border); }

private:
    KitEnvironment& environment_;
};

// The status strip below the screen: on `surface` with a `border` line along its top edge in the workspace layout,
// clear under the introduction.
class StatusStrip : public QWidget {
public:
    StatusStrip(KitEnvironment& environment, QWidget* parent) : QWidget(parent), environment_(environment) {
        setObjectName(QStringLiteral("status-strip"));
        setFixedHeight(shell::kStatusStripHeight);
        connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
    }
    void setSurfaced(bool surfaced) {
        surfaced_ = surfaced;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!surfaced_) return;
        QPainter painter(this);
        const Theme theme = environment_.theme();
        painter.fillRect(rect(), theme.surface);
        painter.fillRect(QRect(0, 0, width(), 1), theme.border);
    }

private:
    KitEnvironment& environment_;
    bool surfaced_ = true;
};

// A plain widget that says when its size changes.
class ResizeWatched : public QWidget {
public:
    ResizeWatched(std::function<void()> resized, QWidget* parent) : QWidget(parent), resized_(std::move(resized)) {}

protected:
    void resizeEvent(QResizeEvent*) override { resized_(); }

private:
    std::function<void()> resized_;
};

} // namespace

WorkspaceShell::WorkspaceShell(AppStore& store, KitEnvironment& environment, const ShellHooks& hooks,
                               std::unique_ptr<BannerClock> clock, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment), hooks_(hooks) {
    setMinimumSize(shell::kMinimumWindowWidth, shell::kMinimumWindowHeight);
    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    layout_ = new QWidget(this);
    auto* row = new QHBoxLayout(layout_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new NavigationSidebar(store, environment, layout_);
    sidebar_->setFixedWidth(shell::kSidebarWidth);
    row->addWidget(sidebar_);
    row->addWidget(new Rule(environment, Qt::Vertical, layout_));
    auto* column = new QWidget(layout_);
    column_ = new QVBoxLayout(column);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    toolbar_ = new WorkspaceToolbar(store, environment, hooks, column);
    column_->addWidget(toolbar_);
    column_->addWidget(new Rule(environment, Qt::Horizontal, column));
    contentHost_ = new QWidget(column);
    content_ = new QVBoxLayout(contentHost_);
    content_->setContentsMargins(0, 0, 0, 0);
    column_->addWidget(contentHost_, 1);
    // The status strip: the banner's slot, then the cleanup bar while there is one.
    statusStrip_ = new StatusStrip(environment, column);
    strip_ = new QHBoxLayout(statusStrip_);
    strip_->setContentsMargins(0, 0, 0, 0);
    strip_->setSpacing(0);
    noticeSlot_ = new ResizeWatched([this] { refreshBanner(); }, statusStrip_);
    strip_->addWidget(noticeSlot_, 1);
    column_->addWidget(statusStrip_);
    row->addWidget(column, 1);
    root_->addWidget(layout_);

    banner_ = new NoticeBanner(store, environment, noticeSlot_);
    banner_->setDocked(true);
    banner_->hide();
    bannerTimer_ = new BannerTimer(store, clock ? std::move(clock) : std::make_unique<QtBannerClock>(), this);
    bannerTimer_->setBeforeClear([this] { bannerLeaving_ = true; });
    banner_->setGraphicsEffect(new QGraphicsOpacityEffect(banner_));
    bannerMotion_.setDuration(200);
    bannerMotion_.setStartValue(0.0);
    bannerMotion_.setEndValue(1.0);
    connect(&bannerMotion_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { placeBanner(value.toDouble()); });
    connect(&bannerMotion_, &QVariantAnimation::finished, this, [this] {
        if (bannerMotion_.direction() == QAbstractAnimation::Backward) banner_->hide();
    });

    showScreen();
    refreshIntroduction();
    refreshCleanupBar();
    refreshBanner();

    environment_.setHighContrast(*store.highContrast);
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::selectedWorkspace: showScreen(); break;
        case StoreField::showIntroduction: refreshIntroduction(); break;
        case StoreField::queue:
            refreshCleanupBar();
            refreshBanner();
            break;
        case StoreField::banner:
        case StoreField::bannerID: refreshBanner(); break;
        case StoreField::cleanupReviewPresented:
            refreshBanner();
            presentSheets();
            break;
        case StoreField::pendingScan:
        case StoreField::scanReportPresented: presentSheets(); break;
        case StoreField::highContrast:
            environment_.setHighContrast(*store_.highContrast);
            update();
            break;
        default: break;
        }
    });
    // A sheet asked for before the window is on screen opens once the event loop runs.
    QTimer::singleShot(0, this, [this] { presentSheets(); });
}

// ---- Window steps

void WorkspaceShell::contentAppeared() {
    // The mount and sleep observers install themselves once; the space watcher starts when alerts are on; the live
    // monitor's demand follows mainWindowVisible.
    store_.observeWorkspace();
    store_.startSpaceWatcher();
    if (!*store_.mainWindowVisible) store_.mainWindowVisible.set(true);
}

void WorkspaceShell::contentDisappeared() {
    if (*store_.mainWindowVisible) store_.mainWindowVisible.set(false);
}

void WorkspaceShell::mainWindowClosed() { store_.mainWindowVisible.set(false); }

void WorkspaceShell::setSystemContrast(bool increased) {
    if (*store_.highContrast != increased) store_.highContrast.set(increased);
}

// ---- Content

namespace {

// A page that goes away is hidden now and deleted once control is back in the event loop: the change that takes it
// away often comes from a click on one of its own buttons, whose handler is still running.
void retire(QWidget* page) {
    page->hide();
    page->deleteLater();
}

} // namespace

void WorkspaceShell::showScreen() {
    const Workspace workspace = store_.workspace();
    // A control of the screen that goes (an Overview card pressed with Return) leaves the focus on the new
    // workspace's own row of the sidebar, not on whatever follows the old screen in the Tab chain (the top of the
    // sidebar, where Space would open Overview again).
    QWidget* focus = QApplication::focusWidget();
    const bool focusLeaves = screen_ && focus && screen_->isAncestorOf(focus);
    if (SidebarRow* row = focusLeaves ? sidebar_->row(workspace) : nullptr) row->setFocus(Qt::TabFocusReason);
    if (screen_) {
        content_->removeWidget(screen_);
        retire(screen_);
        screen_ = nullptr;
    }
    const ScreenFactory& factory = hooks_.screens[static_cast<size_t>(workspace)];
    screen_ = factory ? factory(store_, environment_, contentHost_)
                      : new WorkspacePlaceholder(store_, environment_, workspace, contentHost_);
    content_->addWidget(screen_);
    screen_->show();
}

void WorkspaceShell::refreshIntroduction() {
    // Without an introduction screen the workspace layout stays, so the window is never empty.
    const bool wanted = *store_.showIntroduction && static_cast<bool>(hooks_.introduction);
    if (wanted && !introduction_) {
        introduction_ = hooks_.introduction(store_, environment_, this);
        root_->addWidget(introduction_);
    } else if (!wanted && introduction_) {
        root_->removeWidget(introduction_);
        retire(introduction_);
        introduction_ = nullptr;
    }
    layout_->setVisible(!introduction_);
    if (introduction_) introduction_->show();
    dockStatusStrip();
    refreshCleanupBar();
}

void WorkspaceShell::dockStatusStrip() {
    // Under the introduction when it shows, else in the workspace column right below the screen.
    auto* strip = static_cast<StatusStrip*>(statusStrip_);
    const bool underIntroduction = introduction_ != nullptr;
    if (QLayout* current = strip->parentWidget() ? strip->parentWidget()->layout() : nullptr)
        current->removeWidget(strip);
    if (underIntroduction) {
        strip->setParent(this);
        root_->addWidget(strip);
    } else {
        strip->setParent(column_->parentWidget());
        column_->insertWidget(column_->indexOf(contentHost_) + 1, strip);
    }
    strip->setSurfaced(!underIntroduction);
    strip->show(); // a new parent hides it
    refreshBanner();
}

void WorkspaceShell::refreshCleanupBar() {
    // The bar belongs to the workspace layout: not under the introduction.
    const bool wanted = !store_.queue->empty() && static_cast<bool>(hooks_.cleanupBar) && !introduction_;
    if (wanted && !cleanupBar_) {
        cleanupBar_ = hooks_.cleanupBar(store_, environment_, statusStrip_);
        // It keeps its natural width at the strip's right end and the strip's whole height.
        cleanupBar_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        strip_->addWidget(cleanupBar_);
        cleanupBar_->show();
    } else if (!wanted && cleanupBar_) {
        strip_->removeWidget(cleanupBar_);
        delete cleanupBar_;
        cleanupBar_ = nullptr;
    }
}

void WorkspaceShell::refreshBanner() {
    const auto& text = *store_.banner;
    const bool shown = text.has_value() && !store_.queueExpanded();
    bannerTimer_->setShown(shown);
    const bool leaving = std::exchange(bannerLeaving_, false);
    if (!shown) {
        // Cleared by its timer: it fades where it is (ease-out, 0.2 s). Dismissed, replaced by the cleanup review or
        // removed otherwise: it goes at once.
        if (leaving && banner_->isVisible()) {
            bannerMotion_.stop();
            // Played backwards, an ease-in curve moves fast first and slows at the end: ease-out in time.
            bannerMotion_.setEasingCurve(QEasingCurve::InQuad);
            bannerMotion_.setDirection(QAbstractAnimation::Backward);
            bannerMotion_.setDuration(environment_.motion(200));
            bannerMotion_.start();
        } else {
            bannerMotion_.stop();
            banner_->hide();
        }
        return;
    }
    banner_->setMessage(QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())));
    const bool entering = banner_->isHidden() || bannerMotion_.direction() == QAbstractAnimation::Backward;
    if (entering && isVisible()) {
        // It fades in, in place.
        bannerMotion_.stop();
        bannerMotion_.setEasingCurve(QEasingCurve::OutCubic);
        bannerMotion_.setDirection(QAbstractAnimation::Forward);
        placeBanner(0);
        banner_->show();
        bannerMotion_.setDuration(environment_.motion(200));
        bannerMotion_.start();
    } else {
        if (bannerMotion_.state() != QAbstractAnimation::Running) placeBanner(1);
        else placeBanner(bannerMotion_.currentValue().toDouble());
        banner_->show();
    }
}

void WorkspaceShell::placeBanner(double progress) {
    // Its place depends only on the strip's slot, never on the transition: the banner fades in and out where it
    // rests, so its dismiss button is never anywhere else.
    const shell::BannerFrame frame =
        shell::bannerFrame(noticeSlot_->width(), statusStrip_->height(), /*centred=*/introduction_ != nullptr);
    banner_->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                         static_cast<int>(frame.height));
    static_cast<QGraphicsOpacityEffect*>(banner_->graphicsEffect())->setOpacity(progress);
}

void WorkspaceShell::resizeEvent(QResizeEvent*) { refreshBanner(); }

void WorkspaceShell::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    CelestialBackground::paint(painter, QRectF(rect()), environment_.highContrast());
}

// ---- Sheets

WorkspaceShell::Sheet WorkspaceShell::wantedSheet() const {
    if (store_.queueExpanded() && hooks_.cleanupReview) return Sheet::cleanupReview;
    if (store_.pendingScan->has_value() && hooks_.scanAccess) return Sheet::scanAccess;
    if (*store_.scanReportPresented && hooks_.scanReport) return Sheet::scanReport;
    return Sheet::none;
}

bool WorkspaceShell::sheetStillWanted() const {
    switch (sheetKind_) {
    case Sheet::none: return false;
    case Sheet::cleanupReview: return store_.queueExpanded();
    case Sheet::scanAccess: return store_.pendingScan->has_value() && (*store_.pendingScan)->id == sheetScanId_;
    case Sheet::scanReport: return *store_.scanReportPresented;
    }
    return false;
}

void WorkspaceShell::presentSheets() {
    if (sheet_) {
        // The store withdrew the request (or, for the access sheet, parked another scan): close this sheet; the
        // finished handler opens the next one.
        if (!sheetStillWanted()) sheet_->done(QDialog::Rejected);
        return;
    }
    const Sheet kind = wantedSheet();
    if (kind == Sheet::none) return;
    QWidget* parent = window();
    QDialog* dialog = nullptr;
    switch (kind) {
    case Sheet::cleanupReview: dialog = hooks_.cleanupReview(store_, environment_, parent); break;
    case Sheet::scanAccess:
        sheetScanId_ = (*store_.pendingScan)->id;
        dialog = hooks_.scanAccess(store_, environment_, **store_.pendingScan, parent);
        break;
    case Sheet::scanReport: dialog = hooks_.scanReport(store_, environment_, parent); break;
    case Sheet::none: break;
    }
    if (!dialog) return;
    sheet_ = dialog;
    sheetKind_ = kind;
    dialog->setWindowModality(Qt::WindowModal);
    connect(dialog, &QDialog::finished, this, [this, dialog, kind] {
        // However the sheet was closed, its flag goes back (unless the store already moved on).
        const std::string id = sheetScanId_;
        sheet_ = nullptr;
        sheetKind_ = Sheet::none;
        dialog->deleteLater();
        switch (kind) {
        case Sheet::cleanupReview:
            if (store_.queueExpanded()) store_.setQueueExpanded(false);
            break;
        case Sheet::scanAccess:
            if (store_.pendingScan->has_value() && (*store_.pendingScan)->id == id) store_.pendingScan.set(std::nullopt);
            break;
        case Sheet::scanReport:
            if (*store_.scanReportPresented) store_.scanReportPresented.set(false);
            break;
        case Sheet::none: break;
        }
        QTimer::singleShot(0, this, [this] { presentSheets(); });
    });
    dialog->open();
}

} // namespace vellumin
