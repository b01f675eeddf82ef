/*
 * Small Qt pieces driven by events and signals: showing or hiding the spinner starts or stops its
 * timer, and scrolling makes the lazy column build its next batch. Each batch can widen the scroll
 * range, and a range change is also what the scroll restoring waits for.
 */
#include "clean/CleanWidgets.h"

#include <algorithm>
#include <memory>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "explore/ExploreWidgets.h"
#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"

namespace vellumin {

RowButton::RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

SymbolButton* symbolMark(KitEnvironment& env, const QString& symbol, double size, ThemeRole color, QWidget* parent) {
    auto* mark = new SymbolButton(env, symbol, size, KitColor::of(color), parent);
    mark->setFocusPolicy(Qt::NoFocus);
    // Mouse events pass to the widget underneath, so a mark placed on a row button does not
    // swallow the click.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    mark->setCursor(Qt::ArrowCursor);
    return mark;
}

Spinner::Spinner(QColor color, int side, QWidget* parent) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_ = new QTimer(this);
    timer_->setInterval(50);
    connect(timer_, &QTimer::timeout, this, [this] {
        // A step of 18 degrees each 50 ms makes 20 steps, or 360 degrees, a second; 342 + 18 wraps
        // to 0.
        angle_ = (angle_ + 18) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color_, 2.0);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns the
    // three-quarter arc clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void Spinner::showEvent(QShowEvent*) {
    timer_->start();
}
void Spinner::hideEvent(QHideEvent*) {
    timer_->stop();
}

LazyColumn::LazyColumn(QScrollArea* scroll, QVBoxLayout* column, size_t count, std::function<QWidget*(size_t)> make,
                       size_t atLeast, size_t batch)
    : QObject(scroll), scroll_(scroll), column_(column), count_(count), make_(std::move(make)),
      batch_(std::max<size_t>(batch, 1)) {
    // Must precede the first row: buildUpTo() inserts just before the last entry and relies on
    // that being the stretch.
    column_->addStretch(1);
    buildUpTo(std::max(atLeast, batch_));
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const QScrollBar* bar = scroll_->verticalScrollBar();
        // With a maximum of 1000 and a page step of 300, the next batch is built from value 700
        // on.
        if (built_ < count_ && value >= bar->maximum() - bar->pageStep())
            buildUpTo(built_ + batch_);
    });
}

void LazyColumn::buildUpTo(size_t rows) {
    rows = std::min(rows, count_);
    for (; built_ < rows; ++built_)
        column_->insertWidget(column_->count() - 1, make_(built_));
}

namespace clean {

TextStyle muted(double size) {
    return textStyle(size, FontWeight::regular, KitColor::of(ThemeRole::muted));
}

TextStyle figure(double size, FontWeight weight) {
    TextStyle s = textStyle(size, weight, KitColor::primary());
    s.tabularDigits = true;
    return s;
}

QWidget* rowTitle(KitEnvironment& env, const std::string& text) {
    auto* title = new ThemedLabel(env, qs(text), interfaceFont(13, FontWeight::medium), KitColor::primary());
    title->setMinimumWidth(40);
    // The ignored width lets the layout squeeze the title below its text width, down to the
    // minimum of 40.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return title;
}

} // namespace clean

void restoreScrollPosition(QScrollArea* scroll, int value) {
    if (value <= 0)
        return;
    QScrollBar* bar = scroll->verticalScrollBar();
    // Shared because the handler has to disconnect itself, yet is created before connect() returns
    // its handle.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar, value, connection](int, int maximum) {
        // For value 500 a first maximum of 300 scrolls to 300 and keeps listening; a later maximum
        // of 800 scrolls to 500 and ends it.
        bar->setValue(std::min(value, maximum));
        if (maximum >= value)
            QObject::disconnect(*connection);
    });
}

} // namespace vellumin
