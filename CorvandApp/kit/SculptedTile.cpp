/*
 * Paints tilted icon tiles and pictures through a graphics effect, so that they can reach outside
 * their widget's rectangle. The widgets have no paintEvent: each one installs an
 * OverflowPaintEffect, whose draw() calls back into the widget's painting code and does not draw
 * the widget itself. The tile drawing is a static function, which Artwork also uses when its
 * picture is missing. The metrics that size a tile also give the margin its effect needs.
 */
#include "kit/SculptedTile.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>

#include "kit/KitAccessibility.h"
#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/PaintKit.h"
#include "kit/Theme.h"

namespace vellumin {

// The callback is called unchecked on each draw, so it must not be empty.
OverflowPaintEffect::OverflowPaintEffect(double margin, std::function<void(QPainter&)> paint, QObject* parent)
    : QGraphicsEffect(parent), margin_(margin), paint_(std::move(paint)) {}

void OverflowPaintEffect::setMargin(double margin) {
    margin_ = margin;
    // Qt keeps the effect's bounds until told otherwise; without this call the old margin would go
    // on limiting what is repainted.
    updateBoundingRect();
}

QRectF OverflowPaintEffect::boundingRectFor(const QRectF& rect) const {
    return rect.adjusted(-margin_, -margin_, margin_, margin_);
}

void OverflowPaintEffect::draw(QPainter* painter) {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    paint_(*painter);
    painter->restore();
}

void SculptedTile::paint(QPainter& painter, const KitAssets& assets, QPointF center, double size,
                         const QString& symbol, const QColor& color, bool active) {
    // Written this way round so that NaN is turned away along with zero and negative sizes.
    if (!(size > 0)) return;
    const geometry::TileMetrics m = geometry::tileMetrics(size);
    const QColor tone = active ? color : rgb(48, 64, 91);
    const double s = m.side;
    const QRectF face(-s / 2, -s / 2, s, s);
    const QRectF slab = face.translated(m.slabDx, m.slabDy);
    const QPainterPath facePath = continuousRoundedRect(face, m.cornerRadius);
    const QPainterPath slabPath = continuousRoundedRect(slab, m.cornerRadius);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Moving first and rotating second turns the tile about its own centre; the face and slab are
    // therefore laid out around (0, 0).
    painter.translate(center);
    painter.rotate(m.rotationDegrees);

    // The shadow of the whole tilted tile; its offset is not tilted.
    paintShadow(painter, facePath.united(slabPath), rgb(0, 0, 0, 0.25), m.shadowBlur, QPointF(m.shadowDx, m.shadowDy));

    // The slab is painted before the face, so just the strip the face leaves uncovered shows as
    // the raised side.
    QLinearGradient slabFill(slab.topLeft(), slab.bottomRight());
    slabFill.setColorAt(0, withOpacity(tone, 0.85));
    slabFill.setColorAt(1, rgb(13, 31, 57));
    painter.fillPath(slabPath, slabFill);

    QLinearGradient faceFill(face.topLeft(), face.bottomRight());
    faceFill.setColorAt(0, withOpacity(tone, 0.95));
    faceFill.setColorAt(1, withOpacity(tone, 0.65));
    painter.fillPath(facePath, faceFill);

    // The rim fades from the top left to almost nothing at the bottom right, as if lit from above.
    QLinearGradient edge(face.topLeft(), face.bottomRight());
    edge.setColorAt(0, rgb(255, 255, 255, 0.65));
    edge.setColorAt(1, rgb(255, 255, 255, 0.03));
    painter.strokePath(facePath, QPen(QBrush(edge), 1.5));
    painter.strokePath(continuousRoundedRect(face.adjusted(4, 4, -4, -4), m.innerRadius),
                       QPen(rgb(255, 255, 255, 0.08), 2));

    // The symbol with its small drop of the tone beneath it.
    paintSymbol(painter, assets, symbol, QPointF(0, 2), m.symbolSize, withOpacity(tone, 0.3));
    paintSymbol(painter, assets, symbol, QPointF(0, 0), m.symbolSize, active ? QColor(Qt::white) : rgb(187, 203, 224));
    painter.restore();
}

SculptedTile::SculptedTile(KitEnvironment& environment, QString symbol, QColor color, double size, bool active,
                           QWidget* parent)
    : QWidget(parent), environment_(environment), symbol_(std::move(symbol)), color_(std::move(color)), size_(size),
      active_(active) {
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(this);
    // sizeHint reads size_, which the initialiser list has already set.
    setFixedSize(sizeHint());
    // The callback reads the members at each draw, so a setter needs no more than update() to show
    // a new value. The widget owns the effect, so the captured pointer stays valid as long as the
    // effect is drawn.
    setGraphicsEffect(new OverflowPaintEffect(geometry::tileMetrics(size_).bleed, [this](QPainter& painter) {
        paint(painter, environment_.assets(), QRectF(rect()).center(), size_, symbol_, color_, active_);
    }, this));
}

void SculptedTile::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    update();
}

QSize SculptedTile::sizeHint() const {
    // Widgets have whole sizes, so 30.5 takes 31; the tile is still painted at 30.5, centred in
    // it.
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

Artwork::Artwork(KitEnvironment& environment, QString name, double size, QString fallback, QWidget* parent)
    : QWidget(parent), environment_(environment), name_(std::move(name)), size_(size), fallback_(std::move(fallback)) {
    setAttribute(Qt::WA_TranslucentBackground);
    markDecorative(this);
    setFixedSize(sizeHint());
    // A picture stays inside the square, so the margin serves the fallback tile alone and is
    // measured from that tile's smaller side.
    const double bleed = geometry::tileMetrics(geometry::artworkFallbackSide(size_)).bleed;
    setGraphicsEffect(new OverflowPaintEffect(bleed, [this](QPainter& painter) { paintArtwork(painter); }, this));
}

// The same lookup as in paintArtwork, so the answer agrees with what is drawn.
bool Artwork::showsPicture() const { return environment_.assets().artwork(name_) != nullptr; }

QSize Artwork::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void Artwork::paintArtwork(QPainter& painter) {
    const QRectF square(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
    if (const QImage* image = environment_.assets().artwork(name_)) {
        // A picture of 200 by 100 in a square of 80 becomes 80 by 40, with 20 left free above and
        // below.
        QSizeF fitted = QSizeF(image->size()).scaled(square.size(), Qt::KeepAspectRatio);
        const QRectF target(square.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, *image);
        return;
    }
    SculptedTile::paint(painter, environment_.assets(), square.center(), geometry::artworkFallbackSide(size_),
                        fallback_, rgb(131, 194, 255), true);
}

} // namespace vellumin
