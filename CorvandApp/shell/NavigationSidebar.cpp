/*
 * Builds and paints the navigation column: a brand header above a scrolling list of headed rows. A
 * click only asks the store to navigate; the highlight follows when the store announces its new
 * workspace, so a change made elsewhere shows here in the same way. The sidebar's height decides
 * between full and compact sizes, which are handed down to the header, headings and rows. Both a
 * selection change and a resize end by scrolling the current row clear of the list's edges.
 */
#include "shell/NavigationSidebar.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/ScrollEdgeSign.h"
#include "kit/SculptedTile.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

// The length is passed along because a string_view need not end in a null character.
QString toText(std::string_view view) { return QString::fromUtf8(view.data(), static_cast<qsizetype>(view.size())); }

constexpr int kRowPadding = 10;
constexpr int kRowSpacing = 12;
// Also insets the brand header's focus ring, which lines it up with the rows below.
constexpr int kListPadding = 12;
constexpr int kHeadingPadding = 14;

// A section heading: 10 regular in `muted`, 14 in from the sides, with the compact form's paddings.
class SectionHeading : public QWidget {
public:
    SectionHeading(KitEnvironment& environment, const QString& title, QWidget* parent) : QWidget(parent) {
        layout_ = new QVBoxLayout(this);
        TextStyle style;
        style.size = 10;
        style.color = KitColor::of(ThemeRole::muted);
        layout_->addWidget(new KitText(environment, title, style, this));
    }
    // Only the margins differ between the two forms; fractions of a pixel are dropped.
    void setCompact(const shell::SidebarMetrics& m) {
        layout_->setContentsMargins(kHeadingPadding, static_cast<int>(m.sectionTop), kHeadingPadding,
                                    static_cast<int>(m.sectionBottom));
    }

private:
    QVBoxLayout* layout_;
};

// The brand header: the brand artwork, "Vellumin" and the tagline, centred; opens the Overview.
class BrandButton : public QAbstractButton {
public:
    // The artwork is missing until setCompact() runs, since its size depends on the form. The
    // button has no text of its own, hence the explicit accessible name.
    BrandButton(KitEnvironment& environment, QWidget* parent) : QAbstractButton(parent), environment_(environment) {
        setAccessibleName(QStringLiteral("Vellumin overview"));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        drawsOwnFocusRing(*this);
        layout_ = new QVBoxLayout(this);
        layout_->setSpacing(4);
        TextStyle name;
        name.size = 21;
        name.weight = FontWeight::bold;
        name.tracking = -0.6;
        name.alignment = Qt::AlignHCenter;
        title_ = new KitText(environment, QStringLiteral("Vellumin"), name, this);
        TextStyle tagline;
        tagline.size = 11;
        tagline.color = KitColor::of(ThemeRole::muted);
        tagline.alignment = Qt::AlignHCenter;
        tagline_ = new KitText(environment, QStringLiteral("A lighter computer."), tagline, this);
        // Clicks on the words fall through to the button beneath them.
        for (QWidget* child : {static_cast<QWidget*>(title_), static_cast<QWidget*>(tagline_)})
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Refills the layout from scratch around a newly sized artwork. Deleting the layout's items
    // leaves the title and tagline alive, as they are children of the button, so they can be added
    // again. On the first call there is no artwork yet, and deleting null does nothing.
    void setCompact(const shell::SidebarMetrics& m) {
        while (layout_->count() > 0) delete layout_->takeAt(0);
        delete artwork_;
        artwork_ = new Artwork(environment_, QStringLiteral("brand"), m.brandArtwork, QStringLiteral("sparkles"), this);
        artwork_->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout_->setContentsMargins(0, static_cast<int>(m.brandTop), 0, static_cast<int>(m.brandBottom));
        layout_->addWidget(artwork_, 0, Qt::AlignHCenter);
        layout_->addWidget(title_, 0, Qt::AlignHCenter);
        layout_->addSpacing(2);
        layout_->addWidget(tagline_, 0, Qt::AlignHCenter);
        artwork_->show();
    }

    // The sidebar reads this to work out its full height, so setCompact() must have filled the
    // layout first.
    QSize sizeHint() const override { return layout_->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The child widgets draw the header's content; the focus ring is all that is left to paint
        // here.
        if (!focus_.shown(*this)) return;
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()).adjusted(kListPadding, 0, -kListPadding, 0), 12, environment_.theme());
    }
    void focusInEvent(QFocusEvent* event) override {
        focus_.focusIn(*event);
        QAbstractButton::focusInEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        // A key that activateOnReturn() takes stops here; others reach QAbstractButton, which
        // handles Space itself.
        if (!activateOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
    }

private:
    KitEnvironment& environment_;
    KeyboardFocus focus_;
    QVBoxLayout* layout_;
    Artwork* artwork_ = nullptr;
    KitText* title_;
    KitText* tagline_;
};

// The sidebar's backdrop over `area` (the whole sidebar): a diagonal gradient of three dark blues.
QLinearGradient sidebarGradient(const QRectF& area) {
    QLinearGradient gradient(area.topLeft(), area.bottomRight());
    gradient.setColorAt(0, rgb(23, 40, 63));
    gradient.setColorAt(0.5, rgb(12, 20, 37));
    gradient.setColorAt(1, rgb(20, 32, 57));
    return gradient;
}

} // namespace

// Built once on first use, so the returned reference stays valid. The order here is the order on
// screen, and a workspace left out gets no row.
const std::vector<SidebarSection>& sidebarSections() {
    static const std::vector<SidebarSection> sections = {
        {"Workspace", {Workspace::overview, Workspace::explore}},
        {"Clean up",
         {Workspace::clean, Workspace::largeFiles, Workspace::duplicates, Workspace::similar, Workspace::applications}},
        {"Keep watch",
         {Workspace::monitor, Workspace::startup, Workspace::snapshots, Workspace::guardCheck, Workspace::privacy}},
    };
    return sections;
}

// ---- Row

SidebarRow::SidebarRow(KitEnvironment& environment, Workspace workspace, QWidget* parent)
    : QAbstractButton(parent), environment_(environment), workspace_(workspace) {
    setObjectName(QStringLiteral("workspace-") + toText(rawValue(workspace)));
    setText(toText(navigationTitle(workspace)));
    setAccessibleName(text());
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab and not by a click, so using the mouse leaves the keyboard focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    drawsOwnFocusRing(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Creates the artwork and the metrics at once, so that placing, painting and size hints have
    // them from the start.
    setCompact(false);
}

void SidebarRow::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    // The selected trait, as far as Qt's accessibility goes: a checked state.
    setCheckable(selected);
    // Qt ignores setChecked() on a button that is not checkable, so setCheckable() has to come
    // first. When deselecting, it has already cleared the check.
    setChecked(selected);
    update();
}

// Takes the metrics from a height that stands for each form, 0 for compact and the threshold
// itself for full, so a row needs no knowledge of the sidebar's real height. The artwork is made
// anew at the form's size.
void SidebarRow::setCompact(bool compact) {
    metrics_ = shell::sidebarMetrics(compact ? 0 : shell::kCompactSidebarBelow);
    delete artwork_;
    artwork_ = new Artwork(environment_, toText(artwork(workspace_)), metrics_.rowArtwork, toText(symbol(workspace_)), this);
    artwork_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(static_cast<int>(metrics_.rowHeight));
    // Called directly because the new artwork needs its place even when the row's height stays the
    // same and no resize event follows.
    placeArtwork();
    // No layout manages the artwork, and Qt keeps a child created under an already visible parent
    // hidden until it is shown.
    artwork_->show();
    updateGeometry();
}

// Centres the artwork vertically at the left padding: a 28 pixel side in a 40 pixel row sits at y
// = 6.
void SidebarRow::placeArtwork() {
    const int side = static_cast<int>(metrics_.rowArtwork);
    artwork_->setGeometry(kRowPadding, (height() - side) / 2, side, side);
}

void SidebarRow::resizeEvent(QResizeEvent*) { placeArtwork(); }

QSize SidebarRow::sizeHint() const { return {160, static_cast<int>(metrics_.rowHeight)}; }

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = environment_.theme();
    // The half pixel inset puts the centre of the 1 pixel outline in the middle of the edge
    // pixels, so its straight sides stay sharp and are not cut off.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (selected_) {
        QColor raised = theme.raised;
        raised.setAlphaF(0.65f);
        painter.fillPath(continuousRoundedRect(box, 12), raised);
        // One tenth opacity on the 0–255 scale, rounded: 25.5 + 0.5 gives 26.
        painter.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.1 * 255 + 0.5)), 1));
        painter.drawPath(continuousRoundedRect(box, 12));
    }
    const QColor ink = selected_ ? theme.ink : theme.muted;
    const double labelLeft = kRowPadding + metrics_.rowArtwork + kRowSpacing;
    double labelRight = width() - kRowPadding;
    if (selected_) {
        // The chevron ends at the right padding, and the label gives up its side plus one gap. In
        // a row 216 wide with a chevron side of 10, the label's right edge moves from 206 to 184.
        const double chevron = symbolSide(10);
        paintSymbol(painter, environment_.assets(), QStringLiteral("chevron.right"),
                    QPointF(width() - kRowPadding - chevron / 2, height() / 2.0), 10, ink);
        labelRight -= chevron + kRowSpacing;
    }
    const QFont font = interfaceFont(13, selected_ ? FontWeight::semibold : FontWeight::regular);
    painter.setFont(font);
    painter.setPen(ink);
    // In a very narrow row the label's width stops at 0 rather than going negative.
    const QRectF label(labelLeft, 0, std::max(0.0, labelRight - labelLeft), height());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(text(), Qt::ElideRight, static_cast<int>(label.width())));
    // Painted last so that the selection's fill and outline cannot cover it.
    if (focus_.shown(*this)) paintFocusRing(painter, QRectF(rect()), 12, theme);
}

void SidebarRow::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void SidebarRow::keyPressEvent(QKeyEvent* event) {
    if (!activateOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

// ---- Sidebar

NavigationSidebar::NavigationSidebar(AppStore& store, KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* brand = new BrandButton(environment, this);
    brand_ = brand;
    // With the store as context the connection ends when the store is destroyed, so the captured
    // reference is not used after that.
    connect(brand, &QAbstractButton::clicked, &store, [&store] { store.navigate(Workspace::overview); });
    column->addWidget(brand);

    auto* scroll = new QScrollArea(this);
    scroll_ = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus); // Tab goes from the brand header straight to the rows
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list follows the viewport's width, and long labels are shortened by the rows since there
    // is no horizontal scrolling.
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(kListPadding, 0, kListPadding, 0);
    rows->setSpacing(3);
    for (const SidebarSection& section : sidebarSections()) {
        auto* heading = new SectionHeading(environment, QString::fromUtf8(section.title), list);
        headings_.push_back(heading);
        rows->addWidget(heading);
        for (Workspace workspace : section.workspaces) {
            auto* row = new SidebarRow(environment, workspace, list);
            connect(row, &QAbstractButton::clicked, &store, [&store, workspace] { store.navigate(workspace); });
            rows_.push_back(row);
            rows->addWidget(row);
        }
    }
    // Takes up spare height, so the rows stay together at the top of a tall sidebar.
    rows->addStretch(1);
    scroll->setWidget(list);
    list->setAutoFillBackground(false); // setWidget turned it on; the sidebar's gradient shows through
    column->addWidget(scroll, 1);
    column->addSpacing(12);

    // Rows past an edge fade into the sidebar's gradient there, under a chevron: a bar would narrow the rows.
    const ScrollEdgeSigns signs = addScrollEdgeSigns(
        environment, *scroll,
        [this](QPainter& painter, const QWidget& sign) {
            // The gradient is laid out over the whole sidebar, moved into the sign's coordinates,
            // so the sign's colours meet those around it. For a sign at y = 600 in an 800 high
            // sidebar, it runs from -600 to 200.
            painter.fillRect(sign.rect(), sidebarGradient(QRectF(rect()).translated(-sign.mapTo(this, QPoint(0, 0)))));
        },
        QStringLiteral("sidebar"), this);
    moreAbove_ = signs.above;
    moreBelow_ = signs.below;

    metrics_ = shell::sidebarMetrics(shell::kCompactSidebarBelow);
    applyMetrics(metrics_);
    // Must be measured while the full-size metrics are applied; compact rows would give too small
    // a height. The 12 is the spacing below the scroll area. With a header of 150 and a list of
    // 600 the result is 762.
    fullHeight_ = brand->sizeHint().height() + list->sizeHint().height() + 12;
    // The store's current workspace was set before the connection below exists, so it is read once
    // here.
    refreshSelection();
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        if (field == StoreField::selectedWorkspace) refreshSelection();
        if (field == StoreField::highContrast) update();
    });
    connect(&environment, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

// Returns null for a workspace that has no row, which callers must check.
SidebarRow* NavigationSidebar::row(Workspace workspace) const {
    for (SidebarRow* r : rows_)
        if (r->workspace() == workspace) return r;
    return nullptr;
}

// The casts hold because the constructor fills brand_ and headings_ with exactly these types. Rows
// receive just the form and look up their own metrics.
void NavigationSidebar::applyMetrics(const shell::SidebarMetrics& metrics) {
    metrics_ = metrics;
    static_cast<BrandButton*>(brand_)->setCompact(metrics);
    for (QWidget* heading : headings_) static_cast<SectionHeading*>(heading)->setCompact(metrics);
    for (SidebarRow* r : rows_) r->setCompact(metrics.compact);
}

void NavigationSidebar::refreshSelection() {
    // Every row is told, and those whose state does not change return at once without repainting.
    for (SidebarRow* r : rows_) r->setSelected(r->workspace() == store_.workspace());
    revealCurrentRow();
}

void NavigationSidebar::revealCurrentRow() {
    // The current row lies clear of the signs at the edges (a sign's fade and chevron over it would hide where the
    // window is): scrolled into view with a sign's height to spare, which at the ends of the list scrolls all the way.
    SidebarRow* current = row(store_.workspace());
    if (!current || !scroll_->widget()) return;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int margin = ScrollEdgeSign::kHeight + 2;
    // Measured within the list, so the position does not depend on how far it is scrolled.
    const int top = current->mapTo(scroll_->widget(), QPoint(0, 0)).y();
    const int bottom = top + current->height();
    const int shown = scroll_->viewport()->height();
    int value = bar->value();
    // Scrolls no further than needed, and not at all if the row is already clear. With a margin of
    // 30, a viewport of 400 and a row from 500 to 540 at scroll value 0, 540 exceeds 370, so the
    // value becomes 170 and the row ends at 370. If the viewport is too short for both margins,
    // the upper one is tested first.
    if (top - value < margin) value = top - margin;
    else if (bottom - value > shown - margin) value = bottom - shown + margin;
    // Near the ends the margin can ask for more than the list has: a row at 20 with a margin of 30
    // gives -10, which becomes 0.
    bar->setValue(std::clamp(value, bar->minimum(), bar->maximum()));
}

// A sidebar shorter than its full content is passed off as lying below the threshold, whatever its
// real height. If the threshold were 700 and fullHeight_ 762, a height of 740 would be looked up
// as 699 and come out compact, while 762 would be looked up as itself. As fullHeight_ keeps the
// full form's measure, switching to compact does not tip the decision back.
void NavigationSidebar::resizeEvent(QResizeEvent*) {
    // Full-size rows that would run past the bottom edge make way for compact ones.
    const shell::SidebarMetrics next =
        shell::sidebarMetrics(height() < fullHeight_ ? std::min<double>(height(), shell::kCompactSidebarBelow - 1)
                                                     : height());
    // Applying metrics recreates the artwork of the header and every row, so it is done when the
    // form flips and not on each step of a drag.
    if (next.compact != metrics_.compact) applyMetrics(next);
    // Once the rows have their new places.
    QTimer::singleShot(0, this, [this] { revealCurrentRow(); });
}

void NavigationSidebar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The list and viewport have no background fill, so this one gradient shows behind the rows as
    // well.
    painter.fillRect(rect(), sidebarGradient(QRectF(rect())));
}

} // namespace vellumin
