#pragma once
// The small painted pieces of the System Health panel: the meter, the card frame, symbol tiles (plain or as buttons,
// with a spinner while busy), plain text buttons and the suggestion's action button.

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

class QImage;

namespace vellumin {

class KitEnvironment;

namespace tray {

// White at an opacity: the panel's cards, tiles and rules are white veils over its dark background.
QColor white(double opacity);

// A 4-high capsule (2 above it) filled to a fraction in one pale blue; empty without a value.
class Meter : public QWidget {
public:
    Meter();
    void setFraction(std::optional<double> fraction);
    std::optional<double> fraction() const { return fraction_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<double> fraction_;
};

// The frame of a card: 12 inset, white at 0.085 in a rounded shape of radius 14 with a white 0.12 outline; an
// optional least height.
class CardFrame : public QWidget {
public:
    explicit CardFrame(std::optional<int> height);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// How a symbol tile looks: its side, corner radius, fill, optional outline, and the symbol's size and colour. A
// gradient fill runs from `fill` to `fillEnd` (top-left to bottom-right) when `fillEnd` is valid.
struct TileLook {
    int side = 26;
    double radius = 7;
    QColor fill;
    QColor fillEnd;
    QColor outline;
    double symbolSize = 14;
    QColor symbolColor;
};

void paintTile(QPainter& painter, const KitEnvironment& env, const TileLook& look, const QString& symbol,
               const QRectF& box);

class SymbolTile : public QWidget {
public:
    SymbolTile(KitEnvironment& env, QString symbol, TileLook look);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QString symbol_;
    TileLook look_;
};

// A symbol tile that is a button; while busy it shows a small spinner instead of its symbol.
class TileButton : public QAbstractButton {
public:
    TileButton(KitEnvironment& env, QString symbol, TileLook look, const QString& accessibleName);
    void setBusy(bool busy);
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QString symbol_;
    TileLook look_;
    bool busy_ = false;
    QVariantAnimation spin_;
};

// A plain button: its text in one font and colour, after an optional picture of `imageSide` points.
class TextButton : public QAbstractButton {
public:
    TextButton(KitEnvironment& env, const QString& text, const QFont& font, QColor color);
    // A picture before the text (`image` null: the symbol instead).
    void setLeading(const QImage* image, const QString& symbol, double side, double spacing);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QFont font_;
    QColor color_;
    const QImage* image_ = nullptr;
    QString symbol_;
    double side_ = 0, spacing_ = 0;
};

// The suggestion's button: 12 semibold, 14 × 9 insets, dark blue text on pale blue in a rounded shape of radius 11.
class ActionButton : public QAbstractButton {
public:
    explicit ActionButton(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tray
} // namespace vellumin
