#pragma once
// The application's icon tile: a rounded square drawn as a tilted, raised slab with a symbol on its face. Its layout
// size is the square; the slab, the tilt and the shadow reach outside it, which the widget paints through an overflow
// effect so neighbours and parents do not clip them. FeatureIcon is the same tile in its active look.

#include <functional>

#include <QGraphicsEffect>
#include <QWidget>

namespace vellumin {

class KitAssets;
class KitEnvironment;

// A graphics effect that lets a widget paint `margin` beyond its own rectangle, with `paint` in widget coordinates.
class OverflowPaintEffect : public QGraphicsEffect {
public:
    OverflowPaintEffect(double margin, std::function<void(QPainter&)> paint, QObject* parent = nullptr);
    void setMargin(double margin);
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double margin_;
    std::function<void(QPainter&)> paint_;
};

class SculptedTile : public QWidget {
public:
    SculptedTile(KitEnvironment& environment, QString symbol, QColor color, double size, bool active,
                 QWidget* parent = nullptr);

    // Paints a tile whose square of side `size` is centred on `center`: the tone is `color` when active and slate
    // (48, 64, 91) otherwise; the symbol is white when active and light grey-blue (187, 203, 224) otherwise.
    static void paint(QPainter& painter, const KitAssets& assets, QPointF center, double size, const QString& symbol,
                      const QColor& color, bool active);

    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override;

private:
    KitEnvironment& environment_;
    QString symbol_;
    QColor color_;
    double size_;
    bool active_;
};

// A decorative symbol tile: SculptedTile in its active look.
class FeatureIcon : public SculptedTile {
public:
    FeatureIcon(KitEnvironment& environment, QString symbol, QColor color, double size, QWidget* parent = nullptr)
        : SculptedTile(environment, std::move(symbol), std::move(color), size, true, parent) {}
};

// One of the application's illustrations in a square of side `size`, scaled to fit with its aspect ratio kept; when
// the illustration is missing, an active tile of `fallback` in (131, 194, 255), 0.72 of the side, centred.
class Artwork : public QWidget {
public:
    Artwork(KitEnvironment& environment, QString name, double size, QString fallback, QWidget* parent = nullptr);

    // Whether the picture is drawn (false: the fallback tile).
    bool showsPicture() const;
    QSize sizeHint() const override;

private:
    void paintArtwork(QPainter& painter);

    KitEnvironment& environment_;
    QString name_;
    double size_;
    QString fallback_;
};

} // namespace vellumin
