#pragma once
// Small controls the Explore views share: a themed one-line label in any font, a plain symbol button, a plain text
// button in the accent colour, a segmented picker, a thin divider and a popover that closes on an outside click.
// All take their colours from the environment's palette when they paint.

#include <functional>
#include <optional>
#include <string_view>

#include <QAbstractButton>
#include <QFrame>
#include <QStringList>
#include <QWidget>

#include "kit/Buttons.h"
#include "kit/KitText.h"

namespace vellumin {

class KitEnvironment;

// UTF-8 text (a scanned name or a display text) as a QString.
inline QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A text style of the given size, weight, colour and tracking; everything else at its default.
inline TextStyle textStyle(double size, FontWeight weight, KitColor color, double tracking = 0) {
    TextStyle s;
    s.size = size;
    s.weight = weight;
    s.color = color;
    s.tracking = tracking;
    return s;
}

// One line of text in `font`, coloured from the palette, shortened by `elide` when it does not fit.
class ThemedLabel : public QWidget {
public:
    ThemedLabel(KitEnvironment& env, QString text, QFont font, KitColor color,
                Qt::TextElideMode elide = Qt::ElideRight, Qt::Alignment alignment = Qt::AlignLeft,
                QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QString text_;
    QFont font_;
    KitColor color_;
    Qt::TextElideMode elide_;
    Qt::Alignment alignment_;
};

// A borderless button showing one symbol at `size` points in a palette colour; 0.75 opacity while pressed, 0.4
// when disabled.
class SymbolButton : public QAbstractButton {
public:
    SymbolButton(KitEnvironment& env, QString symbol, double size, KitColor color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol);
    const QString& symbol() const { return symbol_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QString symbol_;
    double size_;
    KitColor color_;
};

// A borderless text button (optionally after a symbol) in `size` points and a palette colour.
class LinkButton : public QAbstractButton {
public:
    LinkButton(KitEnvironment& env, const QString& text, double size, KitColor color, QWidget* parent = nullptr);
    void setSymbol(const QString& symbol) { symbol_ = symbol; updateGeometry(); update(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    double size_;
    KitColor color_;
    QString symbol_;
};

// A segmented picker: one segment per title, each as wide as its title needs, exactly one chosen; `chosen(index)` is
// called on a click that changes it. It is one stop of the Tab chain: reached from the keyboard it wears the focus
// ring, and the arrow keys (Home and End too) choose the segment before or after the chosen one, as a click would.
// A click chooses a segment but leaves the keyboard focus where it was.
class Segmented : public QWidget {
public:
    Segmented(KitEnvironment& env, QStringList titles, int current, QWidget* parent = nullptr);
    int current() const { return current_; }
    void setCurrent(int index);
    const QStringList& titles() const { return titles_; }
    std::function<void(int)> chosen;
    // Clicks the segment as a user would (tests).
    void choose(int index);
    // Where segment `index` lies.
    QRectF segmentRect(int index) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    double idealWidth(int index) const;
    KitEnvironment& env_;
    QStringList titles_;
    int current_;
    KeyboardFocus focus_;
};

// A line 1 point thick across the offered width (horizontal) or height (vertical) in `border`.
class Divider : public QWidget {
public:
    Divider(KitEnvironment& env, Qt::Orientation orientation, double opacity = 1.0, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    Qt::Orientation orientation_;
    double opacity_;
};

// A pop-up panel anchored below a widget; an outside click (or Escape) closes it and calls `closed`.
class Popover : public QFrame {
public:
    Popover(KitEnvironment& env, QWidget* content, QWidget* parent);
    void showBelow(QWidget* anchor);
    std::function<void()> closed;

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
};

} // namespace vellumin

namespace vellumin {

// A mode tile: the symbol (15) over the title (10 medium) in a 64 × 48 frame; `ink` on `raised` (radius 9) when
// selected, `muted` on nothing otherwise.
class ModeTileButton : public QAbstractButton {
public:
    ModeTileButton(KitEnvironment& env, const QString& title, const QString& symbol, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    QSize sizeHint() const override { return QSize(64, 48); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& env_;
    QString symbol_;
    bool selected_ = false;
};

} // namespace vellumin
