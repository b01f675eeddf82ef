/*
 * Paints the Explore controls by hand and turns mouse and key input into choices. Each control
 * holds a reference to a KitEnvironment, which must outlive it, and asks it for the theme inside
 * paintEvent, so a palette change needs a repaint but no new layout. Where a size hint measures
 * text, it uses the same font and gaps as the painting code, and the two must be changed together.
 * The buttons report through Qt's clicked signal, while the segmented picker and the popover call
 * the std::function their owner has set, if there is one.
 */
#include "screens/explore/ExploreWidgets.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include "kit/KitAccessibility.h"
#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"

namespace vellumin {

// ---- ThemedLabel

ThemedLabel::ThemedLabel(KitEnvironment& env, QString text, QFont font, KitColor color, Qt::TextElideMode elide,
                         Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), env_(env), text_(std::move(text)), font_(std::move(font)), color_(color), elide_(elide),
      alignment_(alignment) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Passing this as the context ends the connection with the label, so the lambda can't run on a
    // destroyed widget.
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

void ThemedLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The size hint follows the text, so the layout has to ask for it again; update() alone would
    // repaint in the old width.
    updateGeometry();
    update();
}

QSize ThemedLabel::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // Rounded up with one to spare, so that a label given exactly its hint is not elided over a
    // fraction: an advance of 40.2 gives 42.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))) + 1,
                 static_cast<int>(std::ceil(metrics.height())));
}

QSize ThemedLabel::minimumSizeHint() const {
    // Without eliding, the text can't be shortened, so the full size is also the minimum. An
    // eliding label may shrink to 20.
    if (elide_ == Qt::ElideNone) return sizeHint();
    return QSize(20, sizeHint().height());
}

void ThemedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font_);
    painter.setPen(color_.resolve(env_.theme()));
    const QFontMetricsF metrics(font_);
    // Shortened afresh for the present width at each paint. text_ stays whole, so widening the
    // label brings the rest back and text() returns the full string.
    const QString shown = metrics.elidedText(text_, elide_, width());
    painter.drawText(rect(), static_cast<int>(alignment_ | Qt::AlignVCenter), shown);
}

// ---- SymbolButton

SymbolButton::SymbolButton(KitEnvironment& env, QString symbol, double size, KitColor color, QWidget* parent)
    : QAbstractButton(parent), env_(env), symbol_(std::move(symbol)), size_(size), color_(color) {
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the button, but a click does not take the focus from where it was.
    setFocusPolicy(Qt::TabFocus);
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

void SymbolButton::setSymbol(const QString& symbol) {
    // The size hint depends on size_ alone, so a new symbol needs a repaint and no new layout.
    symbol_ = symbol;
    update();
}

QSize SymbolButton::sizeHint() const {
    // The extra 6 leaves 3 on either side of the symbol: a side of 15.4 gives 22.
    const int side = static_cast<int>(std::ceil(symbolSide(size_))) + 6;
    return QSize(side, side);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Disabled is tested first, so a disabled button is drawn at 0.4 whether or not it is down.
    painter.setOpacity(!isEnabled() ? 0.4 : (isDown() ? 0.75 : 1.0));
    paintSymbol(painter, env_.assets(), symbol_, QRectF(rect()).center(), size_, color_.resolve(env_.theme()));
}

// ---- LinkButton

LinkButton::LinkButton(KitEnvironment& env, const QString& text, double size, KitColor color, QWidget* parent)
    : QAbstractButton(parent), env_(env), size_(size), color_(color) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(interfaceFont(size_));
    double width = metrics.horizontalAdvance(text());
    // The same symbol side and gap of 6 that paintEvent steps over before it draws the text.
    if (!symbol_.isEmpty()) width += symbolSide(size_) + 6;
    return QSize(static_cast<int>(std::ceil(width)) + 2, static_cast<int>(std::ceil(metrics.height())) + 4);
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(!isEnabled() ? 0.4 : (isDown() ? 0.75 : 1.0));
    const QColor color = color_.resolve(env_.theme());
    // Drawing starts 1 in from the edge, part of the 2 that sizeHint adds. With a symbol side of
    // 16 the symbol is centred at 9 and the text starts at 23.
    double x = 1;
    if (!symbol_.isEmpty()) {
        const double side = symbolSide(size_);
        paintSymbol(painter, env_.assets(), symbol_, QPointF(x + side / 2, height() / 2.0), size_, color);
        x += side + 6;
    }
    painter.setFont(interfaceFont(size_));
    painter.setPen(color);
    painter.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// ---- Segmented

Segmented::Segmented(KitEnvironment& env, QStringList titles, int current, QWidget* parent)
    : QWidget(parent), env_(env), titles_(std::move(titles)), current_(current) {
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // A Tab stop, never taken by a click: after a click on a segment the keys still go where they went (the arrows
    // to the map, say), not to the picker.
    setFocusPolicy(Qt::TabFocus);
    drawsOwnFocusRing(*this);
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

// Sets the choice from code: chosen is not called, so an owner can copy its state in here without
// getting it back as a user's choice. The index is not checked; one outside the titles leaves no
// segment highlighted.
void Segmented::setCurrent(int index) {
    if (index == current_) return;
    current_ = index;
    update();
}

void Segmented::choose(int index) {
    // An index out of range or already chosen is dropped, so chosen hears real changes only.
    if (index < 0 || index >= titles_.size() || index == current_) return;
    // Stored before the callback runs, so an owner that calls setCurrent with the same index from
    // there finds nothing to do.
    current_ = index;
    update();
    if (chosen) chosen(index);
}

// Each segment fits its own title (12 on either side); a narrower picker shrinks them in proportion.
double Segmented::idealWidth(int index) const {
    return QFontMetricsF(interfaceFont(12, FontWeight::medium)).horizontalAdvance(titles_[index]) + 24;
}

QSize Segmented::sizeHint() const {
    double total = 0;
    for (int i = 0; i < titles_.size(); ++i) total += idealWidth(i);
    // The 4 is the rim of 2 at both ends, which segmentRect takes off again before it shares out
    // the width.
    return QSize(static_cast<int>(std::ceil(total)) + 4, 28);
}

// Places a segment by adding up the ideal widths before it and scaling them to the real width;
// index must be a valid title. With ideal widths 60, 80 and 60, a picker 204 wide has scale 1 and
// segment 1 starts at 62. At 104 the scale is 0.5, so it starts at 32 and is 40 wide.
QRectF Segmented::segmentRect(int index) const {
    double total = 0, before = 0;
    for (int i = 0; i < titles_.size(); ++i) {
        if (i < index) before += idealWidth(i);
        total += idealWidth(i);
    }
    // With no titles the total is 0, and the test avoids dividing by it.
    const double scale = total > 0 ? (width() - 4.0) / total : 0;
    return QRectF(2 + before * scale, 2, idealWidth(index) * scale, height() - 4.0);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = env_.theme();
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.surface);
    painter.drawPath(continuousRoundedRect(QRectF(rect()), 8));
    painter.setFont(interfaceFont(12, FontWeight::medium));
    for (int i = 0; i < titles_.size(); ++i) {
        const QRectF r = segmentRect(i);
        if (i == current_) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(theme.raised);
            painter.drawPath(continuousRoundedRect(r, 6));
        }
        painter.setPen(i == current_ ? theme.ink : theme.muted);
        const QFontMetricsF metrics(painter.font());
        // Keeps 3 free on either side; a title in a segment that was scaled down ends in an
        // ellipsis.
        painter.drawText(r, Qt::AlignCenter, metrics.elidedText(titles_[i], Qt::ElideRight, r.width() - 6));
    }
    // Drawn last, so that the segments don't cover the ring.
    if (focus_.shown(*this)) paintFocusRing(painter, QRectF(rect()), 8, theme);
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    // A press on the rim of 2 hits no segment and changes nothing. On an edge shared by two
    // segments the earlier one wins, as the loop stops at the first hit.
    for (int i = 0; i < titles_.size(); ++i)
        if (segmentRect(i).contains(event->position())) return choose(i);
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    const int last = static_cast<int>(titles_.size()) - 1;
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    switch (event->key()) {
    // The clamp turns a step before the first segment into index 0, which choose ignores when it
    // is already chosen, so the choice does not wrap round.
    case Qt::Key_Left: choose(std::max(0, current_ + (leftToRight ? -1 : 1))); break;
    case Qt::Key_Up: choose(std::max(0, current_ - 1)); break;
    case Qt::Key_Right: choose(std::min(last, current_ + (leftToRight ? 1 : -1))); break;
    case Qt::Key_Down: choose(std::min(last, current_ + 1)); break;
    case Qt::Key_Home: choose(0); break;
    case Qt::Key_End: choose(last); break;
    // Other keys go to the base class, and the return skips the accept below so that a parent can
    // still handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void Segmented::focusInEvent(QFocusEvent* event) {
    // The event is handed to focus_ before the repaint, because paintEvent asks focus_ whether to
    // draw the ring.
    focus_.focusIn(*event);
    QWidget::focusInEvent(event);
    update();
}

// ---- Divider

Divider::Divider(KitEnvironment& env, Qt::Orientation orientation, double opacity, QWidget* parent)
    : QWidget(parent), env_(env), orientation_(orientation), opacity_(opacity) {
    // Fixes the thickness only; the layout decides the length.
    if (orientation == Qt::Horizontal) setFixedHeight(1);
    else setFixedWidth(1);
}

void Divider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QColor color = env_.theme().border;
    // Scales the border colour's own alpha instead of replacing it: 0.5 at opacity 0.5 is drawn at
    // 0.25.
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity_));
    painter.fillRect(rect(), color);
}

// ---- Popover

Popover::Popover(KitEnvironment& env, QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), env_(env) {
    // Square and opaque: a translucent pop-up shows black corners on displays without a compositor.
    auto* layout = new QVBoxLayout(this);
    // Leaves room for the border line that paintEvent draws along the edge; the content would
    // cover it otherwise.
    layout->setContentsMargins(1, 1, 1, 1);
    // The layout makes the popover the content's parent, so the content is deleted with it.
    layout->addWidget(content);
}

void Popover::showBelow(QWidget* anchor) {
    // Comes first because the centring below needs the panel's final width.
    adjustSize();
    // Centred under the anchor with a gap of 6: a panel 300 wide under a button 28 wide starts 136
    // to the left of the button.
    QPoint at = anchor->mapToGlobal(QPoint(anchor->width() / 2 - width() / 2, anchor->height() + 6));
    if (QScreen* screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the panel 4 inside the screen's sides. std::clamp needs its upper bound to be no
        // smaller than the lower, hence the inner max; a panel too wide for the screen starts at
        // the left margin.
        at.setX(std::clamp(at.x(), area.left() + 4, std::max(area.left() + 4, area.right() - width() - 4)));
    }
    move(at);
    show();
}

void Popover::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Hiding is the common end of an outside click, Escape and a hide() from code, so the owner is
    // told in all these cases.
    if (closed) closed();
}

void Popover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Theme theme = env_.theme();
    painter.fillRect(rect(), theme.surface);
    painter.setPen(QPen(theme.border, 1));
    // The half-unit inset puts the 1-wide pen on the middle of the edge pixels, so the line stays
    // inside the widget.
    painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace vellumin

namespace vellumin {

ModeTileButton::ModeTileButton(KitEnvironment& env, const QString& title, const QString& symbol, QWidget* parent)
    : QAbstractButton(parent), env_(env), symbol_(symbol) {
    setText(title);
    setAccessibleName(title);
    // Matches the initial selected_ of false; setSelected(false) returns early on a new tile and
    // would not report it.
    setAccessibleSelected(this, false);
    setFixedSize(64, 48);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    connect(&env_, &KitEnvironment::highContrastChanged, this, [this] { update(); });
}

void ModeTileButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    setAccessibleSelected(this, selected);
    update();
}

void ModeTileButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme theme = env_.theme();
    // Set before anything is painted, so the raised background fades together with the symbol and
    // title.
    if (isDown()) painter.setOpacity(0.75);
    if (selected_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.raised);
        painter.drawPath(continuousRoundedRect(QRectF(rect()), 9));
    }
    const QColor color = selected_ ? theme.ink : theme.muted;
    const QFont font = interfaceFont(10, FontWeight::medium);
    const QFontMetricsF metrics(font);
    const double symbol = symbolSide(15);
    const double total = symbol + 7 + metrics.height();
    // Centres symbol, gap and title as one block. With a symbol side of 18 and a text height of 13
    // the total is 38, so the block starts at 5 and the title at 30.
    const double top = (height() - total) / 2;
    paintSymbol(painter, env_.assets(), symbol_, QPointF(width() / 2.0, top + symbol / 2), 15, color);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, top + symbol + 7, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, text());
}

} // namespace vellumin
