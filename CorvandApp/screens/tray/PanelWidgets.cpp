/*
 * Paints the panel's meters, cards, tiles and buttons with QPainter, from the state each widget
 * holds at that moment. Setters store a value and then ask for a repaint, or for a new layout
 * where the size depends on it. SymbolTile and TileButton both draw through paintTile, which
 * leaves antialiasing and opacity to its caller. The text buttons measure and paint with the same
 * font, so sizeHint and paintEvent must change together.
 */
#include "tray/PanelWidgets.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"
#include "kit/Theme.h"
#include "kit/Typography.h"
#include "tray/PanelTexts.h"

namespace vellumin::tray {

namespace {

// Pressed buttons are drawn at 0.7, disabled ones at 0.42.
double buttonOpacity(const QAbstractButton& button) {
    // Disabled is tested first, so it wins over pressed.
    if (!button.isEnabled())
        return 0.42;
    return button.isDown() ? 0.7 : 1.0;
}

} // namespace

QColor white(double opacity) {
    return rgb(255, 255, 255, opacity);
}

Meter::Meter() {
    setFixedHeight(6);
    setAccessibleName(QString()); // decoration: the figure above says the same
}

void Meter::setFraction(std::optional<double> fraction) {
    // Two empty values also compare equal, so repeated readings cause no repaint.
    if (fraction == fraction_)
        return;
    fraction_ = fraction;
    update();
}

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 2, width(), 4);
    p.fillPath(continuousRoundedRect(track, 2), white(0.17));
    // The width is worked out at paint time, so the fill follows a resize without a new fraction.
    const double fill = meterFill(fraction_, width());
    if (fill > 0)
        p.fillPath(continuousRoundedRect(QRectF(0, 2, fill, 4), 2), rgb(169, 216, 255));
}

CardFrame::CardFrame(std::optional<int> height) {
    // At least the given height: a figure that wraps onto a second line makes the card taller instead of pressing
    // its lines together.
    if (height)
        setMinimumHeight(*height);
}

void CardFrame::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1-wide outline, which is centred on the path, inside the
    // widget instead of clipped at its edges.
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14);
    p.fillPath(shape, white(0.085));
    p.setPen(QPen(white(0.12), 1));
    p.drawPath(shape);
}

void paintTile(QPainter& p, const KitEnvironment& env, const TileLook& look, const QString& symbol, const QRectF& box) {
    const QPainterPath shape = continuousRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), look.radius);
    // A default-constructed QColor is invalid, so a look that leaves `fillEnd` or `outline` unset
    // gets a flat fill or no outline.
    if (look.fillEnd.isValid()) {
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, look.fill);
        gradient.setColorAt(1, look.fillEnd);
        p.fillPath(shape, gradient);
    } else {
        p.fillPath(shape, look.fill);
    }
    if (look.outline.isValid()) {
        p.setPen(QPen(look.outline, 1));
        p.drawPath(shape);
    }
    // An empty symbol leaves the bare tile, which TileButton uses to make room for its spinner.
    if (!symbol.isEmpty())
        paintSymbol(p, env.assets(), symbol, box.center(), look.symbolSize, look.symbolColor);
}

SymbolTile::SymbolTile(KitEnvironment& env, QString symbol, TileLook look)
    : env_(env), symbol_(std::move(symbol)), look_(look) {
    setFixedSize(look.side, look.side);
}

void SymbolTile::setSymbol(const QString& symbol) {
    if (symbol == symbol_)
        return;
    symbol_ = symbol;
    update();
}

void SymbolTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintTile(p, env_, look_, symbol_, QRectF(rect()));
}

TileButton::TileButton(KitEnvironment& env, QString symbol, TileLook look, const QString& accessibleName)
    : env_(env), symbol_(std::move(symbol)), look_(look) {
    setFixedSize(look.side, look.side);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    setToolTip(accessibleName);
    spin_.setStartValue(0.0);
    spin_.setEndValue(360.0);
    spin_.setDuration(900);
    // −1 repeats until stop(). The animation only triggers repaints; paintEvent reads the angle
    // itself.
    spin_.setLoopCount(-1);
    connect(&spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

// Changes only the look: the button stays clickable while busy unless the caller disables it.
void TileButton::setBusy(bool busy) {
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy)
        spin_.start();
    else
        spin_.stop();
    // Needed after stopping, since no further animation step would repaint the tile with its
    // symbol.
    update();
}

void TileButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A busy button is drawn at full strength even when disabled, so the spinner does not fade.
    p.setOpacity(busy_ ? 1.0 : buttonOpacity(*this));
    const QRectF box(rect());
    paintTile(p, env_, look_, busy_ ? QString() : symbol_, box);
    if (!busy_)
        return;
    // A small spinner: three quarters of a ring turning once every 0.9 s.
    const double r = look_.symbolSize * 0.45;
    const QRectF ring(box.center().x() - r, box.center().y() - r, 2 * r, 2 * r);
    p.setPen(QPen(look_.symbolColor, 1.6, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, counter-clockwise, so the negated start turns the
    // ring clockwise. After 225 ms of 900 the angle is 90 and the start is −1440.
    p.drawArc(ring, static_cast<int>(-spin_.currentValue().toDouble() * 16), 270 * 16);
}

TextButton::TextButton(KitEnvironment& env, const QString& text, const QFont& font, QColor color)
    : env_(env), font_(font), color_(color) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TextButton::setLeading(const QImage* image, const QString& symbol, double side, double spacing) {
    // Only the pointer is kept and paintEvent dereferences it, so the image must outlive the
    // button or be replaced here first.
    image_ = image;
    symbol_ = symbol;
    side_ = side;
    spacing_ = spacing;
    // The size policy is fixed, so the layout must be told to ask for sizeHint again.
    updateGeometry();
}

QSize TextButton::sizeHint() const {
    const QFontMetricsF metrics(font_);
    // A side of 0 means no picture, and the spacing is then dropped too. With side 16, spacing 6
    // and text 80.3 wide, the width is ceil(102.3) + 2 = 105.
    const double lead = side_ > 0 ? side_ + spacing_ : 0;
    return QSize(static_cast<int>(std::ceil(lead + metrics.horizontalAdvance(text()))) + 2,
                 static_cast<int>(std::ceil(std::max(metrics.height(), side_))) + 2);
}

void TextButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setOpacity(buttonOpacity(*this));
    // Starts at 1 to match the 2 extra units in sizeHint, one for each end.
    double x = 1;
    if (side_ > 0) {
        // Centred vertically, because the text may be taller than the picture.
        const QRectF box(x, (height() - side_) / 2, side_, side_);
        if (image_)
            p.drawImage(box, *image_);
        else
            paintSymbol(p, env_.assets(), symbol_, box.center(), side_ * 0.8, color_);
        x += side_ + spacing_;
    }
    p.setFont(font_);
    p.setPen(color_);
    p.drawText(QRectF(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

ActionButton::ActionButton(const QString& text) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    // Set on the widget so that sizeHint and paintEvent both get it from font().
    setFont(interfaceFont(12, FontWeight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize ActionButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up before the insets are added, so a fractional text width is never cut: 70.2
    // becomes 71 + 28 = 99.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 28,
                 static_cast<int>(std::ceil(metrics.height())) + 18);
}

void ActionButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isDown() ? 0.7 : 1.0);
    p.fillPath(continuousRoundedRect(QRectF(rect()), 11), rgb(196, 231, 255));
    p.setFont(font());
    p.setPen(rgb(19, 52, 82));
    // Centring in the whole rectangle turns the extra size from sizeHint into equal insets on
    // opposite sides.
    p.drawText(QRectF(rect()), Qt::AlignCenter, text());
}

} // namespace vellumin::tray
