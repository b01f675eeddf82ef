/*
 * Draws the views from which a scan is started, watched and repeated, and passes their clicks to
 * the store as a scan, a folder choice or a cancel. WelcomeView shows either the start card or the
 * progress view, following the store's scanning flag. The views based on StoreBoundView make their
 * content in build(), and again when a field they are bound to changes, so pointers to child
 * widgets hold only until the next build. The chosen scope lives in the start card and outlasts a
 * rebuild. Progress is written into the standing widgets instead.
 */
#include "scan/ScanViews.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>

#include "kit/ScrollPage.h"
#include "screens/explore/FilterPanels.h"
#include <QVBoxLayout>

#include "common/Format.h"
#include "common/Paths.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/FeatureHero.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ShownName.h"
#include "kit/StatusOrb.h"
#include "kit/WorkProgress.h"
#include "scan/ScanTexts.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// One choice of the scope picker: symbol and title in 13 medium, 12 × 8 insets.
class ScopeChoice : public QAbstractButton {
public:
    ScopeChoice(KitEnvironment& env, ScanScope scope) : env_(env), scope_(scope) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(scopeTitle(scope));
        makeChoice(*this);
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(interfaceFont(13, FontWeight::medium));
        // 24 is the two side insets of 12, 6 the gap after the symbol, and 16 below the two insets
        // of 8. Rounding up keeps the title whole: a symbol of 16 and a title of 50.3 make 96.3,
        // hence 97.
        return QSize(static_cast<int>(std::ceil(24 + symbolSide(13) + 6 + m.horizontalAdvance(scopeTitle(scope_)))),
                     static_cast<int>(std::ceil(16 + m.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = isChecked() ? QColor(Qt::white) : rgb(204, 218, 237);
        // The chosen scope gets a white wash of 41 in 255, about 16 percent, under white ink. It
        // is painted first so that the symbol and title lie on top.
        if (isChecked()) p.fillPath(continuousRoundedRect(rect(), 7), QColor(255, 255, 255, 41));
        const double side = symbolSide(13);
        paintSymbol(p, env_.assets(), scopeSymbol(scope_), QPointF(12 + side / 2, height() / 2.0), 13, ink);
        p.setFont(interfaceFont(13, FontWeight::medium));
        p.setPen(ink);
        // Starts where sizeHint() reckons the title to start: inset, symbol, gap.
        p.drawText(QRectF(12 + side + 6, 0, width(), height()), Qt::AlignVCenter | Qt::AlignLeft, scopeTitle(scope_));
    }

private:
    KitEnvironment& env_;
    ScanScope scope_;
};

// A recent location of the welcome view: clock symbol, the last component (13 medium), the full path (11, muted,
// shortened in the middle), a flexible space and an arrow; the whole row reacts.
class RecentRow : public QAbstractButton {
public:
    RecentRow(KitEnvironment& env, std::string path) : env_(env), path_(std::move(path)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(26);
        // The tooltip carries the full path because the row may draw it shortened.
        setToolTip(shownName(path_));
        setAccessibleName(shownName(path_));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env_.theme();
        const double side = symbolSide(13);
        const double mid = height() / 2.0;
        paintSymbol(p, env_.assets(), "clock.arrow.circlepath", QPointF(side / 2, mid), 13, theme.muted);
        double x = side + 8;
        const QFont nameFont = interfaceFont(13, FontWeight::medium);
        const QString name = shownName(corvand::lastPathComponent(path_));
        p.setFont(nameFont);
        p.setPen(theme.ink);
        const double nameWidth = QFontMetricsF(nameFont).horizontalAdvance(name);
        // The name is drawn in full and takes its width first. The extra 1 keeps rounding from
        // cutting off its last letter.
        p.drawText(QRectF(x, 0, nameWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += nameWidth + 8;
        // The centre of the arrow, placed so that its right half ends at the row's edge.
        const double arrowX = width() - side / 2;
        const QFont pathFont = interfaceFont(11);
        p.setFont(pathFont);
        p.setPen(theme.muted);
        // The path gets what is left between the name and the arrow, less a gap of 8. In a row 600
        // wide with symbols of 16 and x at 150, the arrow's centre is at 592 and the room is 592 -
        // 8 - 8 - 150 = 426. A name longer than the row gives zero and not a negative width.
        const double room = std::max(0.0, arrowX - side / 2 - 8 - x);
        p.drawText(QRectF(x, 0, room, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(pathFont).elidedText(shownName(path_), Qt::ElideMiddle, room));
        paintSymbol(p, env_.assets(), "arrow.right", QPointF(arrowX, mid), 13, theme.muted);
    }

private:
    KitEnvironment& env_;
    std::string path_;
};

// A recent location of the sidebar: clock symbol and the last component, 12 regular, one line.
class SidebarRecent : public QAbstractButton {
public:
    SidebarRecent(KitEnvironment& env, std::string path) : env_(env), path_(std::move(path)) {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(18);
        // Only the last component is drawn, so the tooltip is what tells two folders of the same
        // name apart.
        setToolTip(shownName(path_));
        setAccessibleName(shownName(path_));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Set before the first drawing call, so the symbol and the text fade together. The sidebar
        // disables these rows while a scan runs.
        if (!isEnabled()) p.setOpacity(0.45);
        const Theme theme = env_.theme();
        const double side = symbolSide(12);
        paintSymbol(p, env_.assets(), "clock.arrow.circlepath", QPointF(side / 2, height() / 2.0), 12, theme.accent);
        const QFont font = interfaceFont(12);
        p.setFont(font);
        p.setPen(theme.ink);
        const QRectF text(side + 6, 0, width() - side - 6, height());
        p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font).elidedText(shownName(corvand::lastPathComponent(path_)), Qt::ElideRight,
                                                  text.width()));
    }

private:
    KitEnvironment& env_;
    std::string path_;
};

// The sidebar's usage ring: a `raised` circle, the used arc in `accent` from the top clockwise, the percentage and
// "USED" in the middle. 74 × 74.
class UsageRing : public QWidget {
public:
    // The share is fixed for the ring's lifetime; a new share comes with a new ring at the
    // sidebar's next build.
    UsageRing(KitEnvironment& env, double share) : env_(env), share_(share) { setFixedSize(74, 74); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme theme = env_.theme();
        // Half the pen's width of 8 on each side, so that the stroke stays inside the 74 and the
        // circle drawn is 66 across.
        const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
        QPen track(theme.raised, 8, Qt::SolidLine, Qt::FlatCap);
        p.setPen(track);
        p.drawEllipse(ring);
        // Round caps make even the shortest arc visible as a dot, so a share of zero draws no arc.
        if (share_ > 0) {
            QPen arc(theme.accent, 8, Qt::SolidLine, Qt::RoundCap);
            p.setPen(arc);
            // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. 90 *
            // 16 is therefore the top, and the minus sign turns clockwise: a share of 0.25 gives
            // -1440, a quarter turn that ends at three o'clock.
            p.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(share_ * 360 * 16)));
        }
        p.setPen(theme.ink);
        const QFont big = interfaceFont(15, FontWeight::bold);
        const QFont small = interfaceFont(8, FontWeight::regular, FontDesign::standard, 1);
        const double bigHeight = QFontMetricsF(big).height(), smallHeight = QFontMetricsF(small).height();
        // Centres the two lines as one block with a gap of 2 between them. Heights of 18 and 10
        // give (74 - 18 - 2 - 10) / 2 = 22.
        const double top = (height() - bigHeight - 2 - smallHeight) / 2;
        p.setFont(big);
        p.drawText(QRectF(0, top, width(), bigHeight), Qt::AlignCenter, usedPercent(share_) + "%");
        p.setFont(small);
        p.drawText(QRectF(0, top + bigHeight + 2, width(), smallHeight), Qt::AlignCenter, "USED");
    }

private:
    KitEnvironment& env_;
    double share_;
};

// Returns the box and hands its layout back through `layout`, for the caller to fill. The box owns
// the layout; a box made without a parent still has to be placed in one.
QWidget* stack(QBoxLayout*& layout, bool vertical, int spacing, QWidget* parent = nullptr) {
    auto* box = new QWidget(parent);
    // The two layouts are different pointer types, so one is cast to the common base for the
    // conditional to have a type.
    layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return box;
}

} // namespace

// One line of monospaced 11-point text in `muted`, shortened in the middle, at most 420 wide.
class MonoLine : public QWidget {
public:
    MonoLine(KitEnvironment& env, QString text) : env_(env), text_(std::move(text)) {
        setMaximumWidth(420);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    const QString& text() const { return text_; }
    // A repaint is enough: the size hint does not depend on the text, so frequent changes of the
    // path do not set off a new layout.
    void setText(const QString& text) {
        text_ = text;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF m(font11());
        return QSize(420, static_cast<int>(std::ceil(m.height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font11());
        p.setPen(env_.theme().muted);
        // The text is shortened only while painting, to the width of the moment. text() keeps the
        // whole path, which is what ScanProgressView::pathLine() returns.
        p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft,
                   QFontMetricsF(font11()).elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    static QFont font11() { return interfaceFont(11, FontWeight::regular, FontDesign::monospaced); }
    KitEnvironment& env_;
    QString text_;
};

// ---- ScanLocationChoices

ScanLocationChoices::ScanLocationChoices(KitEnvironment& env, ScanScope scope, std::function<void(ScanScope)> changed,
                                         QWidget* parent)
    : QWidget(parent), scope_(scope), changed_(std::move(changed)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(4);
    for (ScanScope s : kAllScanScopes) {
        auto* choice = new ScopeChoice(env, s);
        choice->setChecked(s == scope);
        // The marks are brought in line before the callback runs, so it finds the picker already
        // showing the new scope. The callback may call setScope() on this picker again, as the
        // start card does, without starting a loop, because setScope() does not call back.
        connect(choice, &QAbstractButton::clicked, this, [this, s] {
            setScope(s);
            if (changed_) changed_(s);
        });
        // Filled in the order of kAllScanScopes. setScope() and choice() rely on it, as they match
        // a button to its scope by index.
        choices_.push_back(choice);
        row->addWidget(choice);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ScanLocationChoices::setScope(ScanScope scope) {
    scope_ = scope;
    // Every button is set, not just the new one. A checkable button can flip itself off when
    // clicked while chosen, and this turns it back on. setChecked() does not emit clicked, so the
    // handler is not entered again.
    for (size_t i = 0; i < choices_.size(); ++i) choices_[i]->setChecked(kAllScanScopes[i] == scope);
}

QAbstractButton* ScanLocationChoices::choice(ScanScope scope) const {
    for (size_t i = 0; i < choices_.size(); ++i)
        if (kAllScanScopes[i] == scope) return choices_[i];
    // Null for a scope that is not in the list, so a caller has to allow for it.
    return nullptr;
}

void ScanLocationChoices::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A black wash of 46 in 255, about 18 percent, that darkens whatever lies behind the picker.
    p.fillPath(continuousRoundedRect(rect(), 10), QColor(0, 0, 0, 46));
}

// ---- ScanStartCard

ScanStartCard::ScanStartCard(AppStore& store, KitEnvironment& env, QString title, QString detail, bool compact,
                             QWidget* parent)
    : StoreBoundView(store, env, {StoreField::volumes, StoreField::scanning}, parent), title_(std::move(title)),
      detail_(std::move(detail)), compact_(compact) {
    // Registered before the first build. A volumes announcement that leaves the startup volume
    // looking the same then causes no rebuild, while a change of scanning still does.
    rebuildOnlyWhenChanged(StoreField::volumes, [this] { return volumeAsShown(store_.startupVolume()); });
    buildNow();
}

void ScanStartCard::setScope(ScanScope scope) {
    // Kept in the card as well as in the picker, because build() makes a new picker and label from
    // it.
    scope_ = scope;
    if (choices_) choices_->setScope(scope);
    if (button_) {
        button_->setText(scanButtonLabel(scope));
    }
}

void ScanStartCard::start() {
    // Guards calls that do not come through the button, which is disabled during a scan anyway.
    if (*store_.scanning) return;
    // The computer and the home folder have a root and are scanned directly. The folder scope has
    // none, so the store is asked to let the user choose.
    if (auto root = scopeRoot(scope_, store_.homePath())) store_.scanRoot(*root);
    else store_.chooseFolder();
}

QWidget* ScanStartCard::build() {
    QBoxLayout* actions = nullptr;
    QWidget* box = stack(actions, true, 16);
    // The picker reports a click here, and setScope() then changes the button's label without a
    // rebuild.
    choices_ = new ScanLocationChoices(env_, scope_, [this](ScanScope s) { setScope(s); });
    actions->addWidget(choices_, 0, Qt::AlignLeft);
    button_ = new HeroButton(env_, scanButtonLabel(scope_));
    button_->setSymbol("viewfinder", 18);
    button_->setSpacing(14);
    button_->setTrailingSymbol("arrow.right", 8);
    // Set once per build. That suffices because the card is bound to scanning and is built again
    // when it changes.
    button_->setEnabled(!*store_.scanning);
    setDefaultButton(*button_);
    connect(button_, &QAbstractButton::clicked, this, [this] { start(); });
    actions->addWidget(button_, 0, Qt::AlignLeft);
    // The picker and the button are handed to the hero as one box, and the hero is the root widget
    // of the card.
    hero_ = new FeatureHero(env_, startCardContent(title_, detail_, compact_, store_.startupVolume()), box);
    return hero_;
}

// ---- ScanProgressView

ScanProgressView::ScanProgressView(AppStore& store, KitEnvironment& env, bool compact, QWidget* parent)
    : StoreBoundView(store, env, {}, parent), compact_(compact) {
    // Has to precede the connection below, since showProgress() uses hero_ and path_ without a
    // check.
    buildNow();
    // Progress arrives up to eight times a second: the figure and the path are updated in place, so the
    // indeterminate bar keeps running.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField f) {
        if (f == StoreField::scanProgress) showProgress();
    });
}

QString ScanProgressView::pathLine() const { return path_ ? path_->text() : QString(); }

QWidget* ScanProgressView::build() {
    // Starts from the progress the store holds now, so a view made in the middle of a scan does
    // not wait for the next announcement.
    const ProgressLines lines = progressLines(*store_.scanProgress);
    QBoxLayout* actions = nullptr;
    QWidget* box = stack(actions, true, 16);
    auto* bar = new ProgressBar(env_);
    bar->setFraction(std::nullopt);
    bar->setMaximumWidth(360);
    bar->setMinimumWidth(360);
    actions->addWidget(bar, 0, Qt::AlignLeft);
    path_ = new MonoLine(env_, lines.path);
    // Added without an alignment, so the line takes the column's width up to its own maximum of
    // 420 and may become narrower. An alignment would hold it to its size hint.
    actions->addWidget(path_);
    auto* stop = new MacButton(env_, "Stop Scan");
    // The control is fetched from the store at the click and not when the button is made, so the
    // cancel goes to the one held at that moment.
    connect(stop, &QAbstractButton::clicked, this, [this] { store_.scanControl->cancel(); });
    stop_ = stop;
    actions->addWidget(stop, 0, Qt::AlignLeft);
    hero_ = new FeatureHero(env_, progressContent(lines.value, compact_), box);
    return hero_;
}

void ScanProgressView::showProgress() {
    const ProgressLines lines = progressLines(*store_.scanProgress);
    // If the hero's right-hand element is no StatusOrb the cast gives null, and only the path is
    // updated.
    if (auto* orb = dynamic_cast<StatusOrb*>(hero_->rightElement())) {
        // Works on a copy of the present content and changes the figure alone, so the symbol,
        // caption and colour set at the build stay as they are.
        StatusOrbContent c = orb->content();
        c.value = lines.value;
        orb->setContent(c);
    }
    path_->setText(lines.path);
}

// ---- WelcomeView

WelcomeView::WelcomeView(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env, {StoreField::scanning, StoreField::recents}, parent) {
    buildNow();
}

QWidget* WelcomeView::build() {
    // The rows and views of earlier content must not be reached through these members. Of
    // startCard_ and progress_ one is set below and the other stays null, which tells the two
    // states apart.
    recentRows_.clear();
    startCard_ = nullptr;
    progress_ = nullptr;
    const ScrollPage scrollPage = makeVerticalScrollPage();
    QScrollArea* scroll = scrollPage.scroll;
    QWidget* page = scrollPage.page;
    auto* centre = new QHBoxLayout(page);
    centre->setContentsMargins(28, 28, 28, 28);
    QBoxLayout* column = nullptr;
    QWidget* columnBox = stack(column, true, 20);
    // Caps the column in a wide window; the margins of 28 around it remain in a narrow one.
    columnBox->setMaximumWidth(1200);
    centre->addWidget(columnBox);

    if (*store_.scanning) {
        progress_ = new ScanProgressView(store_, env_, false);
        column->addWidget(progress_);
    } else {
        startCard_ = new ScanStartCard(store_, env_, "Map your disk.",
                                       "See where your space goes, folder by folder. Nothing changes until you choose.");
        column->addWidget(startCard_);
        if (!store_.recents->empty()) {
            QBoxLayout* rows = nullptr;
            QWidget* list = stack(rows, true, 6);
            const auto& recents = *store_.recents;
            // At most four rows, taken from the front of the list: seven recents show the first
            // four, two show both.
            for (size_t i = 0; i < recents.size() && i < 4; ++i) {
                auto* row = new RecentRow(env_, recents[i]);
                // The handler outlives this function, and the list in the store may change before
                // the click, so it keeps its own copy of the path and no reference.
                const std::string path = recents[i];
                connect(row, &QAbstractButton::clicked, this, [this, path] { store_.scanRoot(path); });
                recentRows_.push_back(row);
                rows->addWidget(row);
            }
            column->addWidget(new PanelCard(env_, "Recent locations", list));
        }
    }
    // Takes the spare height, so the content stays at the top and is not spread over the page.
    column->addStretch(1);
    return scroll;
}

// ---- ExploreScanSidebar

ExploreScanSidebar::ExploreScanSidebar(AppStore& store, KitEnvironment& env, QWidget* parent)
    : StoreBoundView(store, env, {StoreField::recents, StoreField::scanning, StoreField::scan, StoreField::volumes},
                     parent) {
    setFixedWidth(250);
    // Picks the volume just as build() does, the scan's own first and the startup volume
    // otherwise. The two choices must stay in step, or a change in the volume shown could go by
    // without a rebuild.
    rebuildOnlyWhenChanged(StoreField::volumes, [this] {
        const std::optional<VolumeInfo> scanned = store_.scanVolume();
        return volumeAsShown(scanned ? scanned : store_.startupVolume());
    });
    buildNow();
}

void ExploreScanSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Theme theme = env_.theme();
    QColor back = theme.background;
    back.setAlphaF(0.65);
    p.fillRect(rect(), back);
    QColor rule = theme.border;
    rule.setAlphaF(0.6);
    // A rule one unit wide along the right edge, painted over the background so that it parts the
    // sidebar from what is beside it.
    p.fillRect(QRectF(width() - 1, 0, 1, height()), rule);
}

QWidget* ExploreScanSidebar::build() {
    // Everything the last build left is cleared, texts included. Each is set again only when its
    // part is shown, so an empty percent_ means that no ring is on screen.
    recentButtons_.clear();
    diskName_.clear();
    percent_.clear();
    note_.clear();
    // The page holds the inset column and, below it, the filters, which span the sidebar's full width.
    const ScrollPage scrollPage = makeVerticalScrollPage();
    QScrollArea* scroll = scrollPage.scroll;
    auto* outer = new QVBoxLayout(scrollPage.page);
    outer->setContentsMargins(0, 18, 0, 18);
    outer->setSpacing(18);
    QBoxLayout* column = nullptr;
    outer->addWidget(stack(column, true, 18));
    column->setContentsMargins(18, 0, 18, 0);

    const TextStyle caps{.size = 10, .weight = FontWeight::medium, .tracking = 1, .color = KitColor::of(ThemeRole::muted)};
    const auto& recents = *store_.recents;
    if (!recents.empty()) {
        column->addWidget(new KitText(env_, "RECENT", caps));
        // The first three recents only, one fewer than the welcome view lists.
        for (size_t i = 0; i < recents.size() && i < 3; ++i) {
            auto* button = new SidebarRecent(env_, recents[i]);
            // A recent location cannot start a second scan while one runs. The sidebar is bound to
            // scanning, so the rows are made anew, and enabled, when it ends.
            button->setEnabled(!*store_.scanning);
            const std::string path = recents[i];
            connect(button, &QAbstractButton::clicked, this, [this, path] { store_.scanRoot(path); });
            recentButtons_.push_back(button);
            column->addWidget(button);
        }
    }
    // Captures the local `column` by reference, so it may be called only within this build and
    // must not be stored or connected to a signal.
    auto divider = [this, &column] {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QString("color: %1;").arg(env_.theme().border.name()));
        line->setContentsMargins(0, 4, 0, 4);
        column->addWidget(line);
    };
    divider();

    // The volume holding the scan; the startup volume only while there is none. A holder that did not answer keeps
    // its place with its capacity unknown: the computer's figures never stand in for a drive's.
    std::optional<VolumeInfo> volume = store_.scanVolume();
    if (!volume) volume = store_.startupVolume();
    if (volume) {
        diskName_ = shownName(volume->name);
        QBoxLayout* header = nullptr;
        QWidget* headerBox = stack(header, false, 6);
        const TextStyle small{.size = 10, .tracking = 1, .color = KitColor::of(ThemeRole::muted)};
        header->addWidget(new KitText(env_, "DISK", small));
        header->addStretch(1);
        header->addWidget(new KitText(env_, diskName_, TextStyle{.size = 10, .color = KitColor::of(ThemeRole::muted)}));
        column->addWidget(headerBox);
    }
    if (volume && !volume->available) {
        // An empty note or kNotAnswering keeps this wording. A note with some other reason means
        // the volume could not be measured, and the second text replaces the first.
        note_ = "Capacity unknown: this volume is not responding.";
        if (!volume->note.empty() && volume->note != corvand::kNotAnswering)
            note_ = "Capacity unknown: this volume could not be measured.";
        column->addWidget(new KitText(env_, note_, TextStyle{.size = 12, .color = KitColor::of(ThemeRole::muted),
                                                             .wrap = true}));
    } else if (volume) {
        const double share = usedShare(*volume);
        // Made by the same function as the figure inside the ring, so the two cannot differ.
        percent_ = usedPercent(share);
        QBoxLayout* figures = nullptr;
        QWidget* figuresBox = stack(figures, false, 15);
        figures->addWidget(new UsageRing(env_, share), 0, Qt::AlignVCenter);
        QBoxLayout* metrics = nullptr;
        QWidget* metricsBox = stack(metrics, true, 8);
        metrics->addWidget(new MetricRow(env_, "Total", q(corvand::formatBytes(volume->total))));
        metrics->addWidget(new MetricRow(env_, "Used", q(corvand::formatBytes(usedBytes(*volume)))));
        metrics->addWidget(new MetricRow(env_, "Available", q(corvand::formatBytes(volume->free)), env_.theme().success));
        // The ring has a fixed size, so the stretch of 1 gives the metrics the rest of the row.
        figures->addWidget(metricsBox, 1, Qt::AlignVCenter);
        column->addWidget(figuresBox);
        // No reclaimable space gives no line, and note_ stays empty.
        if (auto note = reclaimableNote(*volume)) {
            note_ = *note;
            column->addWidget(new KitText(env_, note_, TextStyle{.size = 10, .color = KitColor::of(ThemeRole::muted),
                                                                 .wrap = true}));
        }
    }
    // Filters need a scan to work on. The divider goes into the inset column, but the filters go
    // into `outer`, below it, and take 242 of the sidebar's 250.
    if (*store_.scan) {
        divider();
        outer->addWidget(new ScanFilters(store_, env_, 242, false), 0, Qt::AlignLeft);
    }
    // Keeps the sections at the top when the sidebar is taller than they are.
    outer->addStretch(1);
    return scroll;
}

} // namespace vellumin
