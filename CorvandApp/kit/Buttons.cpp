#include "kit/Buttons.h"

#include <algorithm>
#include <cmath>

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRadioButton>
#include <QSplitter>
#include <QTextEdit>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QStyleOptionToolButton>

#include "kit/FocusInView.h"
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

constexpr const char* kOwnFocusRing = "velluminOwnFocusRing";

// Whether focus that arrived for `reason` came from the keyboard, given whether a key was pressed since the last click.
bool keyboardReason(Qt::FocusReason reason, bool keyPressedLast) {
    switch (reason) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason: return keyPressedLast;
    case Qt::ShortcutFocusReason: return true;
    default: return false;
    }
}

// The ring drawn around a focused widget that draws none of its own: a child of the widget's parent, laid over the
// widget's edge and above its siblings, passing every click through.
class FocusRingOverlay : public QWidget {
public:
    static constexpr int kOutset = 3;

    explicit FocusRingOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.strokePath(continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7),
                           QPen(palette().color(QPalette::Highlight), 2));
    }
};

// Which kind of input the user gave last, and the focus ring of widgets that draw none of their own. Qt also gives
// "Tab" as the reason when a focused widget is hidden and focus moves on to the next one, as when a button that was
// just clicked hides itself; that focus did not come from the keyboard, and only a key press since the last click
// tells them apart. A click anywhere ends the ring of the focus that came from the keyboard before it.
class LastInput : public QObject {
public:
    bool keyboard = false;
    uint64_t clicks = 0;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress: keyboard = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
        case QEvent::TabletPress:
            if (keyboard || ring_) {
                ++clicks;
                keyboard = false;
                hideRing();
                if (QWidget* focus = QApplication::focusWidget()) focus->update();
            }
            break;
        case QEvent::FocusIn:
            if (receiver->isWidgetType()) focusIn(*static_cast<QWidget*>(receiver), *static_cast<QFocusEvent*>(event));
            break;
        case QEvent::FocusOut:
            if (receiver == target_) hideRing();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            // The target's own move, or one of what holds it (a scrolled page moves its content): the part of it
            // that shows may have changed.
            if (receiver == target_ ||
                (target_ && receiver->isWidgetType() && static_cast<QWidget*>(receiver)->isAncestorOf(target_)))
                placeRing();
            break;
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (receiver == target_) hideRing();
            break;
        default: break;
        }
        return false;
    }

private:
    void focusIn(QWidget& widget, const QFocusEvent& event) {
        if (!widget.hasFocus() || widget.isWindow() || widget.property(kOwnFocusRing).toBool()) return;
        if (event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason) {
            if (&widget == target_) placeRing(); // the window came back with the focus where it was
            return;
        }
        hideRing();
        if (!keyboardReason(event.reason(), keyboard)) return;
        target_ = &widget;
        placeRing();
    }

    void placeRing() {
        if (!target_ || target_->isWindow() || !target_->isVisible()) return;
        QWidget* parent = target_->parentWidget();
        // A splitter takes every child for a pane of its own: the ring goes one level up, within the same window.
        while (parent && !parent->isWindow() && qobject_cast<QSplitter*>(parent)) parent = parent->parentWidget();
        if (!parent) return;
        const int o = FocusRingOverlay::kOutset;
        // The ring's holder is always the target's ancestor in the target's own window (a sheet is a window of its
        // own, with the main window as its parent): each step up below stops at the window.
        const auto ringIn = [&](const QWidget& holder) {
            return QRect(originIn(*target_, holder), target_->size()).adjusted(-o, -o, o, o);
        };
        // A ring that its parent would cut (a card flush with the edge of its column) goes up to the nearest ancestor
        // that shows it whole, but never out of a scrolled page's viewport.
        for (QWidget* up = parent; up && !up->isWindow() && !isViewport(*up);) {
            QWidget* above = up->parentWidget();
            if (shownPart(*up).contains(ringIn(*up)) || !above) break;
            if (shownPart(*above).contains(ringIn(*above))) {
                parent = above;
                break;
            }
            up = above;
        }
        if (!ring_ || ring_->parentWidget() != parent) {
            delete ring_;
            ring_ = new FocusRingOverlay(parent);
        }
        // Where even that is not possible (a panel filling its pane, a card at the edge of a scrolled page), the
        // ring is drawn along the edge that shows, over the widget's own edge, so no side of it is cut away.
        ring_->setGeometry(ringIn(*parent).intersected(shownPart(*parent)));
        ring_->raise();
        ring_->show();
    }

    static bool isViewport(const QWidget& widget) {
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget.parentWidget());
        return area && area->viewport() == &widget;
    }

    // Where `widget`'s top left corner lies in `ancestor`, found by walking up from the widget to `ancestor` and
    // never past the widget's window (mapTo would step out of it, and fail, for anything but an ancestor).
    static QPoint originIn(const QWidget& widget, const QWidget& ancestor) {
        QPoint origin;
        for (const QWidget* w = &widget; w != &ancestor; w = w->parentWidget()) {
            if (w->isWindow() || !w->parentWidget())
                return ancestor.mapFromGlobal(widget.mapToGlobal(QPoint(0, 0))); // not an ancestor after all
            origin += w->pos();
        }
        return origin;
    }

    // The part of `widget` that its ancestors in its window leave showing, in its own coordinates.
    static QRect shownPart(const QWidget& widget) {
        QRect shown = widget.rect();
        QPoint origin; // of `widget` in the one looked at
        for (const QWidget* w = &widget; !w->isWindow() && w->parentWidget(); w = w->parentWidget()) {
            origin += w->pos();
            shown &= w->parentWidget()->rect().translated(-origin);
        }
        return shown;
    }

    void hideRing() {
        target_ = nullptr;
        if (ring_) ring_->hide();
    }

    QPointer<QWidget> target_;
    QPointer<FocusRingOverlay> ring_;
};

LastInput& lastInput() {
    static LastInput* const input = [] {
        auto* created = new LastInput;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(created);
        // Installed after the ring's filter, so it sees a focus first: the control is in view before its ring is laid.
        followFocusInScrollAreas();
        return created;
    }();
    return *input;
}

} // namespace

void installReturnRouter();

KeyboardFocus::KeyboardFocus() {
    lastInput();
    installReturnRouter();
}

void KeyboardFocus::focusIn(const QFocusEvent& event) {
    if (event.reason() == Qt::ActiveWindowFocusReason || event.reason() == Qt::PopupFocusReason) return;
    keyboard_ = keyboardReason(event.reason(), lastInput().keyboard);
    clicks_ = lastInput().clicks;
}

bool KeyboardFocus::shown(const QWidget& widget) const {
    return keyboard_ && widget.hasFocus() && clicks_ == lastInput().clicks;
}

void drawsOwnFocusRing(QWidget& widget) {
    lastInput();
    widget.setProperty(kOwnFocusRing, true);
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

namespace {

constexpr const char* kDefaultButtonProperty = "velluminDefaultButton";
constexpr const char* kChoiceProperty = "velluminChoice";

bool isReturn(const QKeyEvent& key) {
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A button that Return presses when it has the focus. A check box, a radio button or a picker's choice toggles with
// Space only, and Return goes on to the default button, as in a dialog.
bool pressedByReturn(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QCheckBox*>(widget) &&
           !qobject_cast<const QRadioButton*>(widget) && !widget->property(kChoiceProperty).toBool();
}

// Controls that give Return a meaning of their own even where they let the key event go on (an item view opens its
// current row, a combo box its list, a text area starts a line).
bool keepsReturn(const QWidget* focus) {
    for (const QWidget* w = focus; w && !w->isWindow(); w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QComboBox*>(w) ||
            qobject_cast<const QTextEdit*>(w) || qobject_cast<const QPlainTextEdit*>(w))
            return true;
    return false;
}

QAbstractButton* shownDefaultButton(QWidget& window) {
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->window() != &window || !button->property(kDefaultButtonProperty).toBool()) continue;
        if (button->isVisible() && button->isEnabled()) return button;
    }
    return nullptr;
}

// Sees every key press on its way from the focused widget up to its window (an application filter is asked at each
// step of that way): the focused button takes Return first, the window's default button what is left.
class ReturnRouter : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !receiver->isWidgetType()) return false;
        auto& key = *static_cast<QKeyEvent*>(event);
        if (!isReturn(key)) return false;
        auto* widget = static_cast<QWidget*>(receiver);
        if (widget == QApplication::focusWidget() && pressedByReturn(widget)) {
            auto* button = static_cast<QAbstractButton*>(widget);
            if (!key.isAutoRepeat() && button->isEnabled()) button->click();
            key.accept();
            return true;
        }
        if (!widget->isWindow() || keepsReturn(widget->focusWidget())) return false;
        QAbstractButton* button = shownDefaultButton(*widget);
        if (!button) return false;
        if (!key.isAutoRepeat()) button->click();
        key.accept();
        return true;
    }
};

} // namespace

void installReturnRouter() {
    static ReturnRouter* const router = [] {
        auto* created = new ReturnRouter;
        if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(created);
        return created;
    }();
    (void)router;
}

void setDefaultButton(QAbstractButton& button, bool isDefault) {
    installReturnRouter();
    button.setProperty(kDefaultButtonProperty, isDefault);
}

bool isDefaultButton(const QAbstractButton& button) { return button.property(kDefaultButtonProperty).toBool(); }

void makeChoice(QAbstractButton& button) {
    installReturnRouter();
    button.setFocusPolicy(Qt::TabFocus);
    button.setProperty(kChoiceProperty, true);
}

MacButton::MacButton(KitEnvironment& environment, const QString& text, bool primary, bool danger, QWidget* parent)
    : QAbstractButton(parent), environment_(environment), primary_(primary), danger_(danger) {
    setText(text);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::ArrowCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    drawsOwnFocusRing(*this);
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
    drawsOwnFocusRing(*this);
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

MenuButton::MenuButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
}

void MenuButton::initStyleOption(QStyleOptionToolButton* option) const {
    QToolButton::initStyleOption(option);
    option->features &= ~QStyleOptionToolButton::HasMenu;
}

} // namespace vellumin
