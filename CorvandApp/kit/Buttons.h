#pragma once
// The two button looks of the application. MacButton is every ordinary button: text (optionally after a symbol) in
// 13 semibold, 12 × 10 insets, at least 38 high, with the fill and outline of its primary/danger flags. HeroButton is
// the large call to action in a hero header: 15 semibold, 24 side insets, exactly 60 high, on a pale blue gradient.
// Both draw the whole button at 0.42/0.46 opacity when disabled and 0.72/0.75 while pressed; neither hovers or
// animates. A button that holds keyboard focus (reached with Tab, Backtab or a shortcut, not by a click) draws a
// focus ring, and Return or Enter press it as Space does.

#include <cstdint>

#include <QAbstractButton>
#include <QToolButton>

class QFocusEvent;
class QKeyEvent;
class QPainter;

namespace vellumin {

class KitEnvironment;
struct Theme;

// Whether a widget's focus came from the keyboard and no click came since; a widget keeps one, feeds it its focus-in
// events and asks it before painting. Focus coming back with the window keeps what it was.
class KeyboardFocus {
public:
    KeyboardFocus();
    void focusIn(const QFocusEvent& event);
    bool shown(const QWidget& widget) const;

private:
    bool keyboard_ = false;
    uint64_t clicks_ = 0;
};

// Every widget that takes the focus from the keyboard shows it: the kit lays a ring in the palette's highlight colour
// over the edge of a focused widget, unless the widget says it paints its own (as the kit's buttons do with
// KeyboardFocus and paintFocusRing). A click anywhere takes the ring away.
void drawsOwnFocusRing(QWidget& widget);

// The focus ring: a 2-pixel `accent` outline just inside `rect`, with the button's corner radius.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const Theme& theme);

// Handles Return and Enter on a focused button by clicking it; true when the key was one of them.
bool activateOnReturn(QAbstractButton& button, const QKeyEvent& event);

// Makes `button` the default button of the screen it is on (or stops it being one). Return and Enter go to the
// focused control first: a focused push button (any button but a check box or radio button) is clicked, and an item
// view, combo box or text area keeps the key. Only a key nobody took reaches the window, and then the default button
// that is shown and enabled in that window is clicked. No window-wide shortcut is involved, so a default button never
// wins over the focus.
void setDefaultButton(QAbstractButton& button, bool isDefault = true);
bool isDefaultButton(const QAbstractButton& button);

// Makes `button` one choice of a picker (a segment): a Tab stop that a click does not give the keyboard focus to,
// chosen with Space or a click; like a radio button it lets Return go on to the default button, which then acts on
// the choice already made.
void makeChoice(QAbstractButton& button);

class MacButton : public QAbstractButton {
public:
    MacButton(KitEnvironment& environment, const QString& text, bool primary = false, bool danger = false,
              QWidget* parent = nullptr);

    // An optional symbol drawn before the text.
    void setSymbol(const QString& symbol);
    bool primary() const { return primary_; }
    bool danger() const { return danger_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    KitEnvironment& environment_;
    KeyboardFocus focus_;
    QString symbol_;
    bool primary_;
    bool danger_;
};

class HeroButton : public QAbstractButton {
public:
    HeroButton(KitEnvironment& environment, const QString& text, QWidget* parent = nullptr);

    void setSymbol(const QString& symbol, double size = 15);
    // The gap between the label's parts (6 unless set).
    void setSpacing(double spacing);
    // A symbol after the text, `padding` further away than the spacing.
    void setTrailingSymbol(const QString& symbol, double padding);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double labelWidth() const;

    KitEnvironment& environment_;
    KeyboardFocus focus_;
    QString symbol_;
    double symbolSize_ = 15;
    double spacing_ = 6;
    QString trailing_;
    double trailingPadding_ = 0;
};

// A flat tool button that opens its menu when pressed. Its text and icon say what it does, so it draws no menu arrow
// beside them and takes no room for one.
class MenuButton : public QToolButton {
public:
    explicit MenuButton(QWidget* parent = nullptr);

    // What the style is given to draw and measure the button with (public so the look can be checked).
    void initStyleOption(QStyleOptionToolButton* option) const override;
};

} // namespace vellumin
