/*
 * Lays a clickable sign over the top or bottom of a scroll area's viewport. Scroll bar signals and
 * the area's own events all lead to refresh(), which places the sign and decides from the bar's
 * value and range whether it shows. Clicks go back to the bar and wheel events to the viewport, so
 * the sign keeps no scroll position of its own. Painting goes through an off-screen layer, where
 * the backdrop is faded before it reaches the widget.
 */
#include "kit/ScrollEdgeSign.h"

#include "kit/FocusInView.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include "kit/KitEnvironment.h"
#include "kit/PaintKit.h"

namespace vellumin {

// The environment and the area are held by reference and must outlive the sign.
ScrollEdgeSign::ScrollEdgeSign(KitEnvironment& environment, QAbstractScrollArea& area, Edge edge, Backdrop backdrop,
                               QWidget* parent)
    : QAbstractButton(parent), environment_(environment), area_(area), edge_(edge), backdrop_(std::move(backdrop)) {
    const bool below = edge == Edge::bottom;
    setAccessibleName(below ? QStringLiteral("Scroll down") : QStringLiteral("Scroll up"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus); // keyboard focus moving through the content scrolls it already
    setAttribute(Qt::WA_Hover);  // the chevron brightens under the pointer
    QScrollBar* bar = area.verticalScrollBar();
    connect(this, &QAbstractButton::clicked, this, [bar, below] {
        bar->triggerAction(below ? QAbstractSlider::SliderPageStepAdd : QAbstractSlider::SliderPageStepSub);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this] { refresh(); });
    // The range can change while the value stays put, for instance when content is added below,
    // and the sign has to appear then too.
    connect(bar, &QScrollBar::rangeChanged, this, [this] { refresh(); });
    area.installEventFilter(this);
    area.viewport()->installEventFilter(this);
    hide();
    refresh();
}

// Both the area and its viewport are watched. When the sign's parent is an ancestor of the area,
// hiding the area does not hide the sign by itself, so Show and Hide count as well. Returning
// false lets the events go on to their receivers.
bool ScrollEdgeSign::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide: refresh(); break;
    default: break;
    }
    return false;
}

void ScrollEdgeSign::refresh() {
    const QWidget* viewport = area_.viewport();
    const QRect place(viewport->mapTo(parentWidget(), QPoint(0, 0)), viewport->size());
    // QRect::bottom() is the last row inside, hence the + 1: a viewport of height 200 at y 0 has
    // bottom 199, and the sign starts at 166 and ends flush with it.
    setGeometry(place.x(), edge_ == Edge::bottom ? place.bottom() + 1 - kHeight : place.y(), place.width(), kHeight);
    const QScrollBar* bar = area_.verticalScrollBar();
    const bool more = edge_ == Edge::bottom ? bar->value() < bar->maximum() : bar->value() > bar->minimum();
    setVisible(more && area_.isVisible());
    if (more) raise();
}

void ScrollEdgeSign::wheelEvent(QWheelEvent* event) { QCoreApplication::sendEvent(area_.viewport(), event); }

void ScrollEdgeSign::paintEvent(QPaintEvent*) {
    const bool below = edge_ == Edge::bottom;
    const qreal ratio = devicePixelRatioF();
    // DestinationIn erases what is under it, so it is used on a separate layer and not on the
    // widget, where the content already painted would suffer.
    QImage fade(size() * ratio, QImage::Format_ARGB32_Premultiplied);
    fade.setDevicePixelRatio(ratio);
    fade.fill(Qt::transparent);
    {
        QPainter layer(&fade);
        if (backdrop_) backdrop_(layer, *this);
        // Opaque from a little past the middle to the edge, clear where the sign meets the content.
        QLinearGradient ramp(0, below ? 0 : height(), 0, below ? height() : 0);
        ramp.setColorAt(0, QColor(0, 0, 0, 0));
        ramp.setColorAt(0.55, QColor(0, 0, 0, 255));
        ramp.setColorAt(1, QColor(0, 0, 0, 255));
        // Keeps the backdrop in proportion to the ramp's alpha. At a height of 34 the bottom sign
        // is opaque from about y 18.7, so the chevron at y 23 stands on solid backdrop.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        layer.fillRect(rect(), ramp);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawImage(QPointF(0, 0), fade);
    const QColor ink = underMouse() ? environment_.theme().ink : environment_.theme().muted;
    paintSymbol(painter, environment_.assets(), below ? QStringLiteral("chevron.down") : QStringLiteral("chevron.up"),
                QPointF(width() / 2.0, below ? height() - 11.0 : 11.0), 11, ink);
}

ScrollEdgeSigns addScrollEdgeSigns(KitEnvironment& environment, QAbstractScrollArea& area,
                                   ScrollEdgeSign::Backdrop backdrop, const QString& name, QWidget* parent) {
    // The policy only hides the bar; its value and range keep changing, and the signs depend on
    // both.
    area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A control focused from the keyboard is brought into view clear of the signs.
    area.setProperty(kEdgeSignHeightProperty, ScrollEdgeSign::kHeight);
    QWidget* host = parent ? parent : &area;
    ScrollEdgeSigns signs;
    // The first sign gets a copy of the backdrop because the second one takes it by move.
    signs.above = new ScrollEdgeSign(environment, area, ScrollEdgeSign::Edge::top, backdrop, host);
    signs.above->setObjectName(name + QStringLiteral("-more-above"));
    signs.below = new ScrollEdgeSign(environment, area, ScrollEdgeSign::Edge::bottom, std::move(backdrop), host);
    signs.below->setObjectName(name + QStringLiteral("-more-below"));
    return signs;
}

} // namespace vellumin
