/*
 * Paints the toolbar's buttons and plates by hand and derives the whole row from the store. A
 * click or a typed letter only writes to the store; the store then announces the changed field,
 * and refresh() works out again which controls show, what they say and whether they are enabled.
 * Resizing runs the same refresh(), since the width helps decide which items fit. Sizes and
 * painting are computed separately from the same offsets, so a change to a button's drawing needs
 * the matching change in its sizeHint().
 */
#include "shell/WorkspaceToolbar.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>

#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PaintKit.h"
#include "kit/TextHelpers.h"
#include "shell/ShellCommands.h"
#include "shell/ShellGeometry.h"
#include "tree/FileNode.h"
#include "viewmodel/AppStore.h"

namespace vellumin {

namespace {

constexpr double kCorner = 10;
constexpr double kSymbolFont = 13;
const QColor kQueueBlue = rgb(45, 112, 189);

// The length is passed along, so a name is not cut at a zero byte inside it.
QString fromStd(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// The half-pixel inset puts the 1-wide outline on whole pixels: in a 36-high box the path runs
// from 0.5 to 35.5, so the strokes cover rows 0 and 35 and stay inside the widget. The painter
// keeps the outline's pen afterwards, so callers set their own before drawing text.
void paintPlate(QPainter& painter, const QRectF& rect, const QColor& fill, const Theme& theme) {
    const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(continuousRoundedRect(box, kCorner), fill);
    QColor outline = theme.border;
    // Scales the alpha the theme already gives the border instead of replacing it: 0.4 becomes
    // 0.3.
    outline.setAlphaF(outline.alphaF() * 0.75f);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(continuousRoundedRect(box, kCorner));
}

// The symbol of a plain widget (the filter's magnifying glass), in `muted`.
class SymbolView : public QWidget {
public:
    SymbolView(KitEnvironment& environment, QString symbol, QWidget* parent)
        : QWidget(parent), environment_(environment), symbol_(std::move(symbol)) {
        // Rounded up, because a widget clips its painting and a fraction lost here would cut the
        // symbol's edge.
        const int side = static_cast<int>(std::ceil(symbolSide(kSymbolFont)));
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, environment_.assets(), symbol_, QRectF(rect()).center(), kSymbolFont,
                    environment_.theme().muted);
    }

private:
    KitEnvironment& environment_;
    QString symbol_;
};

// The name filter's plate: 210 × 36, `surface` at 0.8 with the outline.
class FilterBox : public QWidget {
public:
    FilterBox(KitEnvironment& environment, QWidget* parent) : QWidget(parent), environment_(environment) {
        setFixedSize(210, 36);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Theme theme = environment_.theme();
        QColor fill = theme.surface;
        fill.setAlphaF(0.8f);
        paintPlate(painter, QRectF(rect()), fill, theme);
    }

private:
    KitEnvironment& environment_;
};

} // namespace

// ---- ToolbarButton

ToolbarButton::ToolbarButton(KitEnvironment& environment, Look look, QString symbol, QWidget* parent)
    : QAbstractButton(parent), environment_(environment), look_(look), symbol_(std::move(symbol)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // This text is both measured by sizeHint() and drawn by paintEvent(); the other looks draw no
    // text() at all.
    if (look_ == Look::scanMenu) setText(QStringLiteral("Scan"));
}

// A new count can change the width, so the layout is told as well as the painting. The early
// return matters because refresh() calls this for many changes that leave the count alone.
void ToolbarButton::setCount(const QString& count) {
    if (count == count_) return;
    count_ = count;
    updateGeometry();
    update();
}

void ToolbarButton::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    if (look_ == Look::toggle) {
        // The selected trait, as far as Qt's accessibility goes: a checked state.
        setCheckable(on);
        // Qt ignores setChecked(true) on a button that is not checkable, so setCheckable() has to
        // come first. Painting uses highlighted_, not the checked state.
        setChecked(on);
    }
    update();
}

// Also serves as the minimum size, so a tight row shrinks the folder name and not these buttons.
QSize ToolbarButton::sizeHint() const {
    const QFont font = interfaceFont(13, FontWeight::semibold);
    const double symbol = symbolSide(look_ == Look::toggle ? 14 : kSymbolFont);
    switch (look_) {
    case Look::plain: return {30, 30};
    case Look::toggle: return {36, 36};
    case Look::scanMenu: {
        const double width = 12 + symbol + 6 + QFontMetricsF(font).horizontalAdvance(text()) + 12;
        return {static_cast<int>(std::ceil(width)), 36};
    }
    case Look::reviewCleanup: {
        double width = 12 + symbol + 12;
        if (!count_.isEmpty()) {
            const QFontMetricsF metrics(font);
            double digit = 0;
            // Each digit is given the width of the widest one, so the button does not change size
            // between counts of equal length. With digits 8 wide and a comma 3 wide, "1,234" takes
            // 4 × 8 + 3 = 35, whichever digits it holds.
            for (QChar c : QStringLiteral("0123456789")) digit = std::max(digit, metrics.horizontalAdvance(c));
            double text = 0;
            for (QChar c : count_) text += c.isDigit() ? digit : metrics.horizontalAdvance(c);
            width += 7 + text;
        }
        // Without a count the button is at least as wide as the square toggles beside it.
        return {std::max(36, static_cast<int>(std::ceil(width))), 36};
    }
    }
    return {36, 36};
}

void ToolbarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = environment_.theme();
    // Disabled wins over pressed, and the opacity applies to everything drawn below, plate and
    // symbol alike.
    if (!isEnabled()) painter.setOpacity(0.42);
    else if (isDown()) painter.setOpacity(0.72);
    const QRectF box(rect());
    const double cy = height() / 2.0;
    switch (look_) {
    case Look::plain:
        paintSymbol(painter, environment_.assets(), symbol_, box.center(), kSymbolFont, theme.ink);
        break;
    case Look::toggle: {
        QColor fill = highlighted_ ? theme.accent : theme.surface;
        if (highlighted_) fill.setAlphaF(0.7f);
        paintPlate(painter, box, fill, theme);
        paintSymbol(painter, environment_.assets(), symbol_, box.center(), 14,
                    highlighted_ ? QColor(Qt::white) : theme.muted);
        break;
    }
    case Look::scanMenu: {
        paintPlate(painter, box, theme.surface, theme);
        const double symbol = symbolSide(kSymbolFont);
        paintSymbol(painter, environment_.assets(), symbol_, QPointF(12 + symbol / 2, cy), kSymbolFont, theme.ink);
        painter.setFont(interfaceFont(13, FontWeight::semibold));
        painter.setPen(theme.ink);
        // The text starts where sizeHint() assumes it does: 12 of margin, the symbol, then a gap
        // of 6.
        painter.drawText(QRectF(12 + symbol + 6, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
        break;
    }
    case Look::reviewCleanup: {
        const bool queued = !count_.isEmpty();
        paintPlate(painter, box, queued ? kQueueBlue : theme.surface, theme);
        const QColor ink = queued ? QColor(Qt::white) : theme.muted;
        const double symbol = symbolSide(kSymbolFont);
        // With a count the symbol keeps the left margin sizeHint() allowed for; alone it is
        // centred, as the minimum of 36 may leave more room than the margins need.
        const double left = queued ? 12 : (width() - symbol) / 2;
        paintSymbol(painter, environment_.assets(), symbol_, QPointF(left + symbol / 2, cy), kSymbolFont, ink);
        if (queued) {
            const QFont font = interfaceFont(13, FontWeight::semibold);
            const QFontMetricsF metrics(font);
            painter.setFont(font);
            painter.setPen(ink);
            // Centres the font's full line height on the button. With ascent 12, descent 4 and cy
            // 18 the baseline is 22, so the line spans 10 to 26.
            const double baseline = cy + (metrics.ascent() - metrics.descent()) / 2;
            drawTabularText(painter, QPointF(left + symbol + 7, baseline), count_, font);
        }
        break;
    }
    }
}

// ---- WorkspaceToolbar

WorkspaceToolbar::WorkspaceToolbar(AppStore& store, KitEnvironment& environment, const ShellHooks& hooks,
                                   QWidget* parent)
    : QWidget(parent), store_(store), environment_(environment), hooks_(hooks) {
    setFixedHeight(shell::kToolbarHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(22, 0, 22, 0);
    row->setSpacing(8);

    back_ = new ToolbarButton(environment, ToolbarButton::Look::plain, QStringLiteral("chevron.left"), this);
    back_->setToolTip(QStringLiteral("Back to parent folder (Ctrl+[)"));
    back_->setAccessibleName(QStringLiteral("Back to parent folder"));
    // The parent is looked up at the click, so the button needs no update of its own target; with
    // no focus, or at a root, the click does nothing.
    connect(back_, &QAbstractButton::clicked, &store, [&store] {
        if (*store.focus && (*store.focus)->parent()) store.drill((*store.focus)->parent());
    });
    row->addWidget(back_);

    TextStyle nameStyle;
    nameStyle.size = 13;
    nameStyle.weight = FontWeight::semibold;
    nameStyle.elideMiddle = true;
    folder_ = new KitText(environment, QString(), nameStyle, this);
    row->addWidget(folder_, 1);

    // Takes the room the folder name leaves once it reaches its maximum width, and all of it while
    // the name is hidden, which keeps the controls after it at the right end.
    row->addStretch(1);
    row->addSpacing(0);

    filter_ = new FilterBox(environment, this);
    auto* filterRow = new QHBoxLayout(filter_);
    filterRow->setContentsMargins(12, 0, 12, 0);
    filterRow->setSpacing(8);
    filterRow->addWidget(new SymbolView(environment, QStringLiteral("magnifyingglass"), filter_));
    field_ = new QLineEdit(filter_);
    field_->setFrame(false);
    field_->setPlaceholderText(QStringLiteral("Filter by name"));
    field_->setFont(interfaceFont(13));
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Lets the plate painted by FilterBox show through the field.
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    filterRow->addWidget(field_, 1);
    clear_ = new ToolbarButton(environment, ToolbarButton::Look::plain, QStringLiteral("xmark.circle.fill"), filter_);
    // Overrides the 30 × 30 hint of the plain look, which would crowd the text inside the filter.
    clear_->setFixedSize(18, 18);
    clear_->setAccessibleName(QStringLiteral("Clear filter"));
    filterRow->addWidget(clear_);
    // textEdited comes from the user's edits only, not from setText(), so refresh() can fill the
    // field without writing back to the store.
    connect(field_, &QLineEdit::textEdited, &store, [&store](const QString& text) {
        store.search.set(text.toStdString()); // the store projects once typing pauses
    });
    // Only the store is cleared here; the field empties when refresh() sees the announced change.
    connect(clear_, &QAbstractButton::clicked, &store, [&store] { store.search.set(std::string()); });
    row->addWidget(filter_);

    auto* stop = new MacButton(environment, QStringLiteral("Stop Scan"), false, false, this);
    stop_ = stop;
    connect(stop_, &QAbstractButton::clicked, &store, [&store] { store.scanControl->cancel(); });
    row->addWidget(stop_);

    scanMenu_ = new ToolbarButton(environment, ToolbarButton::Look::scanMenu, QStringLiteral("viewfinder"), this);
    scanMenu_->setToolTip(QStringLiteral("Start a new scan"));
    scanMenu_->setAccessibleName(QStringLiteral("New scan"));
    menu_ = new QMenu(scanMenu_);
    // Filled at each opening, so the targets and their states are those of the moment and nothing
    // has to keep a closed menu current.
    connect(menu_, &QMenu::aboutToShow, this, [this] { fillScanMenu(*menu_, store_, hooks_); });
    // popup() returns at once, unlike exec(), so the click handler does not block while the menu
    // is open. It opens 4 pixels below the button's left edge.
    connect(scanMenu_, &QAbstractButton::clicked, this,
            [this] { menu_->popup(scanMenu_->mapToGlobal(QPoint(0, scanMenu_->height() + 4))); });
    row->addWidget(scanMenu_);

    sidebarToggle_ = new ToolbarButton(environment, ToolbarButton::Look::toggle, QStringLiteral("sidebar.left"), this);
    sidebarToggle_->setToolTip(QStringLiteral("Show scan sidebar"));
    sidebarToggle_->setAccessibleName(QStringLiteral("Show scan sidebar"));
    connect(sidebarToggle_, &QAbstractButton::clicked, &store, [&store] { store.scanSidebar.set(!*store.scanSidebar); });
    row->addWidget(sidebarToggle_);

    inspectorToggle_ =
        new ToolbarButton(environment, ToolbarButton::Look::toggle, QStringLiteral("sidebar.right"), this);
    inspectorToggle_->setToolTip(QStringLiteral("Show inspector"));
    inspectorToggle_->setAccessibleName(QStringLiteral("Show inspector"));
    connect(inspectorToggle_, &QAbstractButton::clicked, &store, [&store] { store.inspector.set(!*store.inspector); });
    row->addWidget(inspectorToggle_);

    review_ = new ToolbarButton(environment, ToolbarButton::Look::reviewCleanup, QStringLiteral("trash"), this);
    review_->setToolTip(QStringLiteral("Review Cleanup"));
    // Opening the review needs the review sheet; without it the flag would be set with nothing to close it.
    review_->setEnabled(static_cast<bool>(hooks.cleanupReview));
    connect(review_, &QAbstractButton::clicked, &store, [&store] { store.setQueueExpanded(true); });
    row->addWidget(review_);

    // The fields refresh() depends on. A control that reads another field must have it listed
    // here, or it would show an old value until some other change or a resize.
    connect(&store, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::selectedWorkspace:
        case StoreField::focus:
        case StoreField::search:
        case StoreField::scanning:
        case StoreField::scanSidebar:
        case StoreField::inspector:
        case StoreField::queue: refresh(); break;
        default: break;
        }
    });
    connect(&environment, &KitEnvironment::highContrastChanged, this, [this] {
        // The filter's text colour lives in the field's palette, so a repaint alone would leave it
        // in the old theme's colour.
        refresh();
        update();
    });
    // Sets the first visibility, names and count; until here every control is in its default
    // state.
    refresh();
}

QAbstractButton* WorkspaceToolbar::stopScanButton() const { return stop_; }

QSize WorkspaceToolbar::sizeHint() const { return {800, shell::kToolbarHeight}; }

void WorkspaceToolbar::resizeEvent(QResizeEvent*) { refresh(); }

// Can run at any time and as often as needed: it reads the store afresh, and the costlier or
// disruptive steps are skipped when their value is unchanged.
void WorkspaceToolbar::refresh() {
    const corvand::FileNode* focus = *store_.focus;
    const bool exploring = shell::isExploring(store_.workspace(), focus != nullptr);
    const int64_t queued = static_cast<int64_t>(store_.queue->size());
    const shell::ToolbarItems items = shell::toolbarItems(exploring, width(), *store_.scanning, queued);

    back_->setVisible(items.location);
    // At a root, which has no parent, the button is disabled but keeps its place, so the name
    // beside it does not shift.
    back_->setEnabled(focus && focus->parent());
    folder_->setVisible(items.location);
    const QString name = focus ? fromStd(visibleText(focus->name())) : QString();
    if (folder_->text() != name) {
        folder_->setText(name);
        // A middle-shortened text takes only the room it is given: up to its full width, shrinking first when the
        // row is short of room.
        folder_->setMaximumWidth(static_cast<int>(std::ceil(folder_->naturalWidth())));
    }
    // Narrowing hides the filter but keeps the store's search text.
    filter_->setVisible(items.nameFilter);
    const QString search = fromStd(*store_.search);
    // setText() moves the cursor to the end, so it must not run while the user types: by then the
    // store already holds the field's text and the two are equal.
    if (field_->text() != search) field_->setText(search);
    clear_->setVisible(!store_.search->empty());
    QPalette fieldPalette = field_->palette();
    fieldPalette.setColor(QPalette::Text, environment_.theme().muted);
    field_->setPalette(fieldPalette);
    // Stop Scan and the scan menu share one place in the row: exactly one of them is shown.
    stop_->setVisible(items.stopScan);
    scanMenu_->setVisible(!items.stopScan);
    sidebarToggle_->setVisible(items.panelToggles);
    sidebarToggle_->setHighlighted(*store_.scanSidebar);
    inspectorToggle_->setVisible(items.panelToggles);
    inspectorToggle_->setHighlighted(*store_.inspector);
    // An empty count also turns the button back to its muted look. The accessible name below is
    // built from the real queue size, even when no count is drawn.
    review_->setCount(items.cleanupCount ? fromStd(corvand::formatInteger(queued)) : QString());
    review_->setAccessibleName(fromStd(shell::reviewCleanupLabel(queued)));
}

void WorkspaceToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Translucent, so the window's background shows through the strip.
    QColor fill = environment_.theme().surface;
    fill.setAlphaF(0.4f);
    painter.fillRect(rect(), fill);
}

} // namespace vellumin
