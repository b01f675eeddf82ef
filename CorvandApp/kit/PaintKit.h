#pragma once
// Drawing helpers shared by the kit's views: continuous-corner rounded rectangles, soft shadows, tinted symbols and
// text with figures of equal width.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>
#include <QString>

class QPainter;

namespace vellumin {

class KitAssets;

// The colour with its opacity multiplied by `opacity`.
inline QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

// A rounded rectangle whose corners ease into the straight edges (a continuous curvature look rather than a quarter
// circle); `radius` is the visual corner radius, limited to what the rectangle can hold.
QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

// Paints the soft shadow of `shape` (in the painter's current coordinates): the shape filled with `color`, blurred by
// a Gaussian-like blur of `blurRadius` and moved by `offset` (in device space, not rotated with the painter).
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double blurRadius, QPointF offset);

// Side of the square a symbol occupies when set at `fontSize` points.
double symbolSide(double fontSize);

// Paints the icon of `symbol` tinted with `color` in a square of symbolSide(fontSize) centred on `center`. Draws
// nothing for an unmapped symbol or a missing icon. Returns whether something was drawn.
bool paintSymbol(QPainter& painter, const KitAssets& assets, const QString& symbol, QPointF center, double fontSize,
                 const QColor& color);

// Text with figures of equal width: each digit centred in a cell as wide as the widest digit, other characters at
// their own advance. `baselineLeft` is the start of the baseline.
void drawTabularText(QPainter& painter, QPointF baselineLeft, const QString& text, const QFont& font);
double tabularTextWidth(const QString& text, const QFont& font);

} // namespace vellumin
