/*
 * Paints a round status dial with an optional progress ring and centred text, and a page
 * background with two soft glows. Each paint of the dial derives its sizes from the widget's
 * current width and height, then works from back to front: rings and ticks, disc, progress, text.
 * Setting new content also renews the accessible name and asks for a repaint. Both widgets repaint
 * when high contrast changes, and they look up the colours anew each time, so no colour of the
 * theme is stored.
 */
#include "kit/StatusOrb.h"

#include <algorithm>
#include <cmath>

#include <QConicalGradient>
#include <QFontMetricsF>
#include <QPainter>
#include <QRadialGradient>
#include <QTextLayout>

#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/PaintKit.h"
#include "kit/Typography.h"

namespace vellumin {
StatusOrb::StatusOrb(KitEnvironment& environment, StatusOrbContent content, QWidget* parent)
    : QWidget(parent), environment_(environment), content_(std::move(content)) {
    setAttribute(Qt::WA_TranslucentBackground);
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(accessibleText(content_));
}

void StatusOrb::setContent(StatusOrbContent content) {
    content_ = std::move(content);
    setAccessibleName(accessibleText(content_));
    update();
}

QString StatusOrb::accessibleText(const StatusOrbContent& content) {
    return content.value + QStringLiteral(", ") + content.detail;
}

void StatusOrb::paintEvent(QPaintEvent*) {
    const geometry::OrbMetrics m = geometry::orbMetrics(width(), height());
    const double s = m.side;
    if (s <= 0) return;
    const Theme theme = environment_.theme();
    const QColor color = content_.color;
    const QPointF c = QRectF(rect()).center();

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The dial.
    QPen ring(withOpacity(color, 0.08), 0.8);
    ring.setCapStyle(Qt::FlatCap);
    painter.setBrush(Qt::NoBrush);
    const double ringOpacity[3] = {0.08, 0.11, 0.08};
    for (int i = 0; i < 3; ++i) {
        ring.setColor(withOpacity(color, ringOpacity[i]));
        painter.setPen(ring);
        painter.drawEllipse(c, m.ringRadii[i], m.ringRadii[i]);
    }
    QPen tick(withOpacity(color, 0.22), 0.75);
    tick.setCapStyle(Qt::FlatCap);
    painter.setPen(tick);
    for (int i = 0; i < 60; ++i) {
        const double angle = i * 2 * M_PI / 60; // clockwise on screen from three o'clock, as y grows downwards
        const QPointF direction(std::cos(angle), std::sin(angle));
        const double r = m.tickOuterRadius;
        // Ticks start on one common outer circle and run inwards, so differing lengths show at the
        // inner end alone. They stand 6° apart; i = 15 is at 90°, which is six o'clock.
        painter.drawLine(c + r * direction, c + (r - geometry::tickLength(i)) * direction);
    }

    // The disc with its glow.
    const double discRadius = m.discDiameter / 2;
    QPainterPath disc;
    disc.addEllipse(c, discRadius, discRadius);
    // Painted before the disc so that it lies beneath it; the negative offset moves the glow
    // upwards.
    paintShadow(painter, disc, withOpacity(color, 0.14), 20, QPointF(0, -5));
    // The gradient starts at the corner of the disc's bounding square, outside the disc. With a
    // radius of 100 that corner is about 141 from the centre, so the disc begins some 41 into the
    // gradient and its first colour is never seen at full strength.
    QRadialGradient discFill(c - QPointF(discRadius, discRadius), m.discGradientRadius);
    discFill.setColorAt(0, withOpacity(color, 0.27));
    discFill.setColorAt(0.5, rgb(23, 55, 91, 0.55));
    discFill.setColorAt(1, rgb(10, 25, 48));
    painter.fillPath(disc, discFill);
    painter.strokePath(disc, QPen(withOpacity(color, 0.16), 2));

    // The progress ring.
    if (content_.fraction) {
        const double f = geometry::clampFraction(*content_.fraction);
        const double r = m.progressDiameter / 2;
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        painter.setPen(QPen(rgb(255, 255, 255, 0.08), 6));
        painter.drawEllipse(box);
        // At zero the faint track is drawn alone, with no arc and no round caps.
        if (f > 0) {
            // Qt's conical gradient runs counter-clockwise, so its stops are the clockwise ones reversed.
            QConicalGradient gradient(c, 90);
            // Going clockwise from the top, the arc begins at stop 1 in the paler colour, passes
            // white halfway round and reaches the full colour at the end of a complete turn.
            gradient.setColorAt(0, color);
            gradient.setColorAt(0.5, Qt::white);
            gradient.setColorAt(1, withOpacity(color, 0.7));
            QPen pen(QBrush(gradient), 6);
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            // Qt counts angles in sixteenths of a degree from three o'clock, counter-clockwise.
            // The arc starts at 90° and a negative span runs clockwise: a fraction of 0.25 gives
            // -1440, a quarter turn ending at three o'clock.
            painter.drawArc(box, 90 * 16, -static_cast<int>(std::lround(f * 360 * 16)));
        }
    }

    // The centre text: symbol, value (one line, shrinking to half size to fit), caption (two lines at most).
    const double symbolSide = vellumin::symbolSide(m.symbolSize);
    double valueSize = m.valueSize;
    QFont valueFont = interfaceFont(valueSize, FontWeight::medium, FontDesign::standard, -1.5);
    // Each round takes 5% off: 40 becomes 38, then 36.1. The max lands exactly on half the first
    // size, which makes the second condition false, so the loop ends even for text that never
    // fits.
    while (tabularTextWidth(content_.value, valueFont) > m.textWidth && valueSize > m.valueSize / 2) {
        valueSize = std::max(valueSize * 0.95, m.valueSize / 2);
        valueFont = interfaceFont(valueSize, FontWeight::medium, FontDesign::standard, -1.5);
    }
    QString value = content_.value;
    const QFontMetricsF valueMetrics(valueFont, this);
    // Text still too wide at half size is cut with an ellipsis; the full value remains in the
    // accessible name.
    if (tabularTextWidth(value, valueFont) > m.textWidth) {
        value = valueMetrics.elidedText(value, Qt::ElideRight, m.textWidth);
    }
    const QFont detailFont = interfaceFont(m.detailSize);
    QTextLayout detail(content_.detail, detailFont, this);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    detail.setTextOption(option);
    detail.beginLayout();
    double detailHeight = 0;
    // Text beyond the second line gets no line and is left out of both the height and the drawing.
    for (int line = 0; line < 2; ++line) {
        QTextLine l = detail.createLine();
        if (!l.isValid()) break;
        l.setLineWidth(m.textWidth);
        l.setPosition(QPointF(0, detailHeight));
        detailHeight += l.height();
    }
    detail.endLayout();

    // The three parts are centred as one block. With a symbol of 23, a value of 40, a caption of
    // 30 and gaps of 6, the total is 105 and the block starts 52.5 above the centre.
    const double total = symbolSide + m.textSpacing + valueMetrics.height() + m.textSpacing + detailHeight;
    double y = c.y() - total / 2;
    paintSymbol(painter, environment_.assets(), content_.symbol, QPointF(c.x(), y + symbolSide / 2), m.symbolSize, color);
    y += symbolSide + m.textSpacing;
    painter.setPen(theme.ink);
    // Text is placed by its baseline, hence the ascent added to the top. The width is measured
    // again here because the value may have been shortened.
    drawTabularText(painter, QPointF(c.x() - tabularTextWidth(value, valueFont) / 2, y + valueMetrics.ascent()), value,
                    valueFont);
    y += valueMetrics.height() + m.textSpacing;
    painter.setPen(theme.muted);
    const double left = c.x() - m.textWidth / 2;
    for (int i = 0; i < detail.lineCount(); ++i) {
        QTextLine l = detail.lineAt(i);
        l.draw(&painter, QPointF(left, y)); // centred by the layout's alignment
    }
}

CelestialBackground::CelestialBackground(KitEnvironment& environment, QWidget* parent)
    : QWidget(parent), environment_(environment) {
    // Qt does not clear the widget before painting, so paint() has to cover the whole rectangle,
    // which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName({});
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
}

// Static, so the same background can be painted without a widget. The glows have fixed radii and
// do not grow with the rectangle.
void CelestialBackground::paint(QPainter& painter, const QRectF& rect, bool highContrast) {
    painter.fillRect(rect, Theme::standard(highContrast).background);
    QRadialGradient top(rect.topLeft(), 750);
    top.setColorAt(0, rgb(32, 74, 117, 0.38));
    // The last stop repeats the colour at zero alpha, so the glow thins out without changing hue
    // and leaves the background as it was beyond the radius.
    top.setColorAt(1, rgb(32, 74, 117, 0));
    painter.fillRect(rect, top);
    QRadialGradient bottom(rect.bottomRight(), 650);
    bottom.setColorAt(0, rgb(18, 54, 80, 0.2));
    bottom.setColorAt(1, rgb(18, 54, 80, 0));
    painter.fillRect(rect, bottom);
}

void CelestialBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paint(painter, rect(), environment_.highContrast());
}

} // namespace vellumin
