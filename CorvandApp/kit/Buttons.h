#pragma once
// The two button looks of the application. MacButton is every ordinary button: text (optionally after a symbol) in
// 13 semibold, 12 × 10 insets, at least 38 high, with the fill and outline of its primary/danger flags. HeroButton is
// the large call to action in a hero header: 15 semibold, 24 side insets, exactly 60 high, on a pale blue gradient.
// Both draw the whole button at 0.42/0.46 opacity when disabled and 0.72/0.75 while pressed; neither hovers or
// animates.

#include <QAbstractButton>

namespace vellumin {

class KitEnvironment;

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

private:
    KitEnvironment& environment_;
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

private:
    double labelWidth() const;

    KitEnvironment& environment_;
    QString symbol_;
    double symbolSize_ = 15;
    double spacing_ = 6;
    QString trailing_;
    double trailingPadding_ = 0;
};

} // namespace vellumin
