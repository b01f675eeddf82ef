/*
 * Builds corner paths and paints shadows, tinted icons and text with equal-width figures through a
 * caller's QPainter. Shadows and icons take the same route: a shape is rendered into an off-screen
 * image, SourceIn replaces its colour while keeping its alpha, and the image is then drawn on the
 * caller's painter. Text drawing and text measuring share one layout function, so both place
 * characters by the same rule. No state is kept between calls, and the painting functions restore
 * the painter they were given.
 */
#include "kit/PaintKit.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "kit/KitAssets.h"
#include "kit/KitGeometry.h"

namespace vellumin {

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    if (rect.isEmpty()) return path;
    // Each corner curve starts 1.5·r from the corner with its control points 0.45·r from it; r is capped so that two
    // curves never overlap on one side.
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 3.0);
    // With no radius the curves would shrink to points, so a plain rectangle is returned instead.
    if (r <= 0) {
        path.addRect(rect);
        return path;
    }
    // On a rectangle 60 by 30 with radius 20, r is capped at 10, so a is 15 and c is 4.5: the two
    // curves on a 30 long side meet exactly at its middle.
    const double a = 1.5 * r;
    const double c = 0.45 * r;
    const double l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    path.moveTo(l + a, t);
    path.lineTo(rt - a, t);
    path.cubicTo(rt - c, t, rt, t + c, rt, t + a);
    path.lineTo(rt, b - a);
    path.cubicTo(rt, b - c, rt - c, b, rt - a, b);
    path.lineTo(l + a, b);
    path.cubicTo(l + c, b, l, b - c, l, b - a);
    path.lineTo(l, t + a);
    path.cubicTo(l, t + c, l + c, t, l + a, t);
    path.closeSubpath();
    return path;
}

namespace {

// One pass of a running-sum box blur over the alpha channel of a premultiplied image, along rows or columns.
void boxBlurAlpha(QImage& image, int radius, bool horizontal) {
    if (radius < 1) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    // A copy of the line's alpha: pixels are overwritten as the window moves, while the sum still
    // has to subtract their old values.
    std::vector<int> source(static_cast<size_t>(length));
    for (int line = 0; line < lines; ++line) {
        auto pixel = [&](int i) -> QRgb& {
            const int x = horizontal ? i : line;
            const int y = horizontal ? line : i;
            return reinterpret_cast<QRgb*>(image.scanLine(y))[x];
        };
        for (int i = 0; i < length; ++i) source[static_cast<size_t>(i)] = qAlpha(pixel(i));
        int sum = 0;
        const int window = 2 * radius + 1;
        // The first window is centred on pixel 0. Places outside the line count as zero, so alpha
        // fades out towards the ends.
        for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? source[static_cast<size_t>(i)] : 0;
        for (int i = 0; i < length; ++i) {
            // The divisor is the full window even near the ends. With radius 1, alphas 0, 0, 255,
            // 0, 0 become 0, 85, 85, 85, 0.
            const int alpha = sum / window;
            // Only alpha matters here, because the caller lays the colour in afterwards; black is
            // valid premultiplied at any alpha.
            pixel(i) = qRgba(0, 0, 0, alpha);
            const int out = i - radius, in = i + radius + 1;
            if (out >= 0) sum -= source[static_cast<size_t>(out)];
            if (in < length) sum += source[static_cast<size_t>(in)];
        }
    }
}

} // namespace

// The shape is filled into a mask, blurred there, tinted and drawn back. All of this happens in
// device space, so the painter's rotation or scale shapes the silhouette but not the blur or the
// offset.
void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double blurRadius, QPointF offset) {
    if (shape.isEmpty() || color.alpha() == 0) return;
    const QTransform world = painter.worldTransform();
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPainterPath deviceShape = world.map(shape);
    // Three box passes of radius ≈ σ approximate a Gaussian of that σ; a blur radius reads as about two σ.
    const int box = std::max(0, static_cast<int>(std::lround(blurRadius * ratio / 2.0)));
    // Three passes carry alpha up to 3·box pixels outwards, and 2 more leave room for the
    // antialiased rim. A blur radius of 20 at ratio 1 gives a box of 10 and a pad of 32; with
    // less, the blur would be cut off at the mask's border.
    const int pad = 3 * box + 2;
    const QRectF bounds = deviceShape.boundingRect();
    const QRect area = bounds.toAlignedRect().adjusted(-pad, -pad, pad, pad);
    // A shape this large gets no shadow at all, which bounds the memory and time the mask takes.
    if (area.isEmpty() || area.width() > 8192 || area.height() > 8192) return;

    QImage mask(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling comes before the translation so that the translation is in the same logical
        // units as the area.
        p.scale(ratio, ratio);
        p.translate(-area.topLeft());
        p.fillPath(deviceShape, Qt::black);
    }
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurAlpha(mask, box, true);
        boxBlurAlpha(mask, box, false);
    }
    {
        QPainter p(&mask);
        // SourceIn multiplies the colour by the mask's alpha, so the colour's own opacity still
        // counts.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(mask.rect(), color);
    }
    mask.setDevicePixelRatio(ratio);
    painter.save();
    // The mask already contains the world transform; leaving it on the painter would apply it
    // twice.
    painter.resetTransform();
    painter.drawImage(QPointF(area.topLeft()) + offset, mask);
    painter.restore();
}

// Negative sizes give 0, which paintSymbol turns away. Callers that lay out around a symbol use
// the same function, so a size of 20 takes 23 both there and in the drawing.
double symbolSide(double fontSize) { return std::max(fontSize, 0.0) * 1.15; }

bool paintSymbol(QPainter& painter, const KitAssets& assets, const QString& symbol, QPointF center, double fontSize,
                 const QColor& color) {
    QSvgRenderer* renderer = assets.symbolRenderer(symbol);
    const double side = symbolSide(fontSize);
    if (!renderer || side <= 0 || color.alpha() == 0) return false;
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // After a quarter turn m11 is 0 and m12 carries the scale, so the larger of the two is taken.
    const double scale = ratio * std::max(std::abs(painter.worldTransform().m11()), std::abs(painter.worldTransform().m12()));
    // Rounded up so the image is not coarser than its target: size 11 has a side of 12.65, which
    // at ratio 2 gives 26 pixels. A scale below 1 counts as 1.
    const int pixels = std::max(1, static_cast<int>(std::ceil(side * std::max(scale, 1.0))));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer->render(&p, QRectF(0, 0, pixels, pixels));
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    const QRectF target(center.x() - side / 2, center.y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
    return true;
}

namespace {

// Drawing reads entry i as the start of character i and measuring reads the last entry as the
// whole width, so the list must hold an entry past the last character, even for empty text.
struct TabularLayout {
    std::vector<double> offsets;
};

// Characters are drawn one by one, so the font's letter spacing is added here to every advance.
TabularLayout tabularLayout(const QString& text, const QFont& font, const QPaintDevice* device) {
    QFont plain = font;
    // Spacing given as a percentage counts as none.
    const double tracking = font.letterSpacingType() == QFont::AbsoluteSpacing ? font.letterSpacing() : 0;
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    const QFontMetricsF metrics = device ? QFontMetricsF(plain, device) : QFontMetricsF(plain);
    double cell = 0;
    // The widest of the ten digits sets the cell, so a changing number does not shift the text
    // around it.
    for (char16_t d = u'0'; d <= u'9'; ++d) cell = std::max(cell, metrics.horizontalAdvance(QChar(d)));
    std::u16string chars(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
    std::vector<double> advances;
    advances.reserve(chars.size());
    for (QChar c : text) advances.push_back(metrics.horizontalAdvance(c) + tracking);
    return {geometry::tabularOffsets(chars, advances, cell + tracking)};
}

} // namespace

void drawTabularText(QPainter& painter, QPointF baselineLeft, const QString& text, const QFont& font) {
    const TabularLayout layout = tabularLayout(text, font, painter.device());
    QFont plain = font;
    // The offsets already include the letter spacing, so the drawing font must not bring it again.
    plain.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    painter.save();
    painter.setFont(plain);
    for (qsizetype i = 0; i < text.size(); ++i) {
        painter.drawText(QPointF(baselineLeft.x() + layout.offsets[static_cast<size_t>(i)], baselineLeft.y()),
                         QString(text[i]));
    }
    painter.restore();
}

double tabularTextWidth(const QString& text, const QFont& font) {
    return tabularLayout(text, font, nullptr).offsets.back();
}

} // namespace vellumin
