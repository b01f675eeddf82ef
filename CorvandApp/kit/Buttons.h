#pragma once
// The two button looks of the application. MacButton is every ordinary button: text (optionally after a symbol) in
// 13 semibold, 12 × 10 insets, at least 38 high, with the fill and outline of its primary/danger flags. HeroButton is
// the large call to action in a hero header: 15 semibold, 24 side insets, exactly 60 high, on a pale blue gradient.
// Both draw the whole button at 0.42/0.46 opacity when disabled and 0.72/0.75 while pressed; neither hovers or
// animates. A button that holds keyboard focus (reached with Tab, Backtab or a shortcut, not by a click) draws a
// focus ring, and Return or Enter press it as Space does.

#include <QAbstractButton>

class QFocusEvent;
class QKeyEvent;
class QPainter;

namespace vellumin {

class KitEnvironment;
struct Theme;

// Whether a widget's focus came from the keyboard; a widget keeps one, feeds it its focus-in events and asks it
// before painting. Focus coming back with the window keeps what it was.
class KeyboardFocus {
public:
    KeyboardFocus();
    void focusIn(const QFocusEvent& event);
    bool shown(const QWidget& widget) const { return keyboard_ && widget.hasFocus(); }

private:
    bool keyboard_ = false;
};

// The focus ring: a 2-pixel `accent` outline just inside `rect`, with the button's corner radius.
void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const Theme& theme);

// Handles Return and Enter on a focused button by clicking it; true when the key was one of them.
bool activateOnReturn(QAbstractButton& button, const QKeyEvent& event);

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

} // namespace vellumin
