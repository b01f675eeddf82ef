#pragma once
// The circular gauge of a screen's key figure: a dial of three rings and sixty ticks, a glowing disc, an optional
// progress ring filling clockwise from twelve o'clock, and a symbol, a value and a caption in the middle. Square: it
// fits the largest square into the space it is given.

#include <optional>

#include <QColor>
#include <QWidget>

namespace vellumin {

class KitEnvironment;

struct StatusOrbContent {
    QString symbol;
    QString value;
    QString detail;
    QColor color;
    std::optional<double> fraction; // none: no ring
};

class StatusOrb : public QWidget {
public:
    StatusOrb(KitEnvironment& environment, StatusOrbContent content, QWidget* parent = nullptr);

    const StatusOrbContent& content() const { return content_; }
    void setContent(StatusOrbContent content);

    // Value, ", ", detail (also when the detail is empty).
    static QString accessibleText(const StatusOrbContent& content);

    QSize sizeHint() const override { return {240, 240}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return width; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    StatusOrbContent content_;
};

// The backdrop behind whole-window content: the palette's background with two faint radial glows, from the top-left
// (32, 74, 117 at 0.38, clear at 750) and from the bottom-right (18, 54, 80 at 0.2, clear at 650).
class CelestialBackground : public QWidget {
public:
    explicit CelestialBackground(KitEnvironment& environment, QWidget* parent = nullptr);
    static void paint(QPainter& painter, const QRectF& rect, bool highContrast);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
};

} // namespace vellumin
