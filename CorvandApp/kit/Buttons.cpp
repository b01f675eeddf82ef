#include "kit/Buttons.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>

#include "kit/KitEnvironment.h"
#include "kit/KitGeometry.h"
#include "kit/PaintKit.h"
#include "kit/Typography.h"

namespace vellumin {
namespace {

constexpr double kSymbolGap = 6;

// Width of the label: the optional symbol, a gap, the text.
double labelWidth(const QString& text, const QString& symbol, const QFont& font, double size) {
    double width = QFontMetricsF(font).horizontalAdvance(text);
    if (!symbol.isEmpty()) width += symbolSide(size) + kSymbolGap;
    return width;
}

void paintLabel(QPainter& painter, const KitAssets& assets, const QRectF& rect, const QString& text,
                const QString& symbol, const QFont& font, double size, const QColor& color) {
    const QFontMetricsF metrics(font);
    const double width = labelWidth(text, symbol, font, size);
    double x = rect.center().x() - width / 2;
    const double baseline = rect.center().y() - metrics.height() / 2 + metrics.ascent();
    if (!symbol.isEmpty()) {
        paintSymbol(painter, assets, symbol, QPointF(x + symbolSide(size) / 2, rect.center().y()), size, color);
        x += symbolSide(size) + kSymbolGap;
    }
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QPointF(x, baseline), text);
}

} // namespace

namespace {

// Which kind of input the user gave last. Qt also gives "Tab" as the reason when a focused widget is hidden and focus
// moves on to the next one, as when a button that was just clicked hides itself; that focus did not come from the
// keyboard, and only a key press since the last click tells them apart.
class LastInput : public QObject {
public:
    bool keyboard = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: keyboard = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress: keyboard = false; break;
        default: break;
        }
        return false;
    }
};

LastInput& lastInput() {
    static LastInput* const input = [] {
        auto* created = new LastInput;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(created);
        return created;
    }();
    return *input;
}

} // namespace

KeyboardFocus::KeyboardFocus() { lastInput(); }

void KeyboardFocus::focusIn(const QFocusEvent& event) {
    switch (event.reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason: keyboard_ = lastInput().keyboard; break;
    case Qt::ShortcutFocusReason: keyboard_ = true; break;
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason: break;
    default: keyboard_ = false; break;
    }
}

void paintFocusRing(QPainter& painter, const QRectF& rect, double radius, const Theme& theme) {
    painter.save();
    painter.setOpacity(1);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.strokePath(continuousRoundedRect(rect.adjusted(1, 1, -1, -1), std::max(0.0, radius - 1)),
                       QPen(theme.accent, 2));
    painter.restore();
}

bool activateOnReturn(QAbstractButton& button, const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    if (!event.isAutoRepeat() && button.isEnabled()) button.click();
    return true;
}

MacButton::MacButton(KitEnvironment& environment, const QString& text, bool primary, bool danger, QWidget* parent)
    : QAbstractButton(parent), environment_(environment), primary_(primary), danger_(danger) {
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&environment_, &KitEnvironment::highContrastChanged, this, qOverload<>(&QWidget::update));
}

void MacButton::setSymbol(const QString& symbol) {
    symbol_ = symbol;
    updateGeometry();
    update();
}

QSize MacButton::sizeHint() const {
    const QFont font = interfaceFont(13, FontWeight::semibold);
    const double width = labelWidth(text(), symbol_, font, 13) + 24;
    const double height = std::max(38.0, QFontMetricsF(font).height() + 20);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

void MacButton::paintEvent(QPaintEvent*) {
    const Theme theme = environment_.theme();
    QColor text, fill, outline = Qt::transparent;
    switch (geometry::buttonTone(primary_, danger_)) {
    case geometry::ButtonTone::primary:
        text = Qt::white;
        fill = rgb(45, 112, 189);
        break;
    case geometry::ButtonTone::primaryDanger:
        text = rgb(16, 45, 76);
        fill = theme.danger;
        break;
    case geometry::ButtonTone::plain:
    case geometry::ButtonTone::plainDanger:
        text = danger_ ? theme.danger : theme.ink;
        fill = theme.raised;
        fill.setAlphaF(0.5f);
        outline = theme.border;
        break;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(geometry::macButtonOpacity(isEnabled(), isDown()));
    const QPainterPath shape = continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, fill);
    if (outline.alpha() > 0) painter.strokePath(shape, QPen(outline, 1));
    paintLabel(painter, environment_.assets(), QRectF(rect()).adjusted(12, 10, -12, -10), this->text(), symbol_,
               interfaceFont(13, FontWeight::semibold), 13, text);
    if (focus_.shown(*this)) paintFocusRing(painter, QRectF(rect()), 10, theme);
}

void MacButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void MacButton::keyPressEvent(QKeyEvent* event) {
    if (!activateOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

HeroButton::HeroButton(KitEnvironment& environment, const QString& text, QWidget* parent)
    : QAbstractButton(parent), environment_(environment) {
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void HeroButton::setSymbol(const QString& symbol, double size) {
    symbol_ = symbol;
    symbolSize_ = size;
    updateGeometry();
    update();
}

void HeroButton::setSpacing(double spacing) {
    spacing_ = spacing;
    updateGeometry();
    update();
}

void HeroButton::setTrailingSymbol(const QString& symbol, double padding) {
    trailing_ = symbol;
    trailingPadding_ = padding;
    updateGeometry();
    update();
}

double HeroButton::labelWidth() const {
    double width = QFontMetricsF(interfaceFont(15, FontWeight::semibold)).horizontalAdvance(text());
    if (!symbol_.isEmpty()) width += symbolSide(symbolSize_) + spacing_;
    if (!trailing_.isEmpty()) width += spacing_ + trailingPadding_ + symbolSide(15);
    return width;
}

QSize HeroButton::sizeHint() const {
    return {static_cast<int>(std::ceil(labelWidth() + 48)), 60};
}

void HeroButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(geometry::heroButtonOpacity(isEnabled(), isDown()));
    const QRectF box(rect());
    QLinearGradient fill(box.topLeft(), box.topRight());
    fill.setColorAt(0, rgb(210, 239, 255));
    fill.setColorAt(1, rgb(170, 212, 252));
    painter.fillPath(continuousRoundedRect(box, 13), fill);
    const QColor ink = rgb(20, 52, 82);
    const QFont font = interfaceFont(15, FontWeight::semibold);
    const QFontMetricsF metrics(font);
    const double mid = box.center().y();
    double x = box.center().x() - labelWidth() / 2;
    if (!symbol_.isEmpty()) {
        paintSymbol(painter, environment_.assets(), symbol_, QPointF(x + symbolSide(symbolSize_) / 2, mid), symbolSize_, ink);
        x += symbolSide(symbolSize_) + spacing_;
    }
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(QPointF(x, mid - metrics.height() / 2 + metrics.ascent()), text());
    x += metrics.horizontalAdvance(text());
    if (!trailing_.isEmpty())
        paintSymbol(painter, environment_.assets(), trailing_,
                    QPointF(x + spacing_ + trailingPadding_ + symbolSide(15) / 2, mid), 15, ink);
    if (focus_.shown(*this)) paintFocusRing(painter, box, 13, environment_.theme());
}

void HeroButton::focusInEvent(QFocusEvent* event) {
    focus_.focusIn(*event);
    QAbstractButton::focusInEvent(event);
}

void HeroButton::keyPressEvent(QKeyEvent* event) {
    if (!activateOnReturn(*this, *event)) QAbstractButton::keyPressEvent(event);
}

} // namespace vellumin
