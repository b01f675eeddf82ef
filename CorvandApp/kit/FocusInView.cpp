#include "kit/FocusInView.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariant>
#include <QWidget>

namespace vellumin {

namespace {

// Moves `bar` just far enough that [start, end) with its margins lies in a view `length` long; a span longer than the
// view shows its start. (QScrollArea::ensureWidgetVisible leaves a widget that shows whole where it is, however close
// to the edge: its ring would be cut there.)
void bringIntoRange(QScrollBar& bar, int start, int end, int margin, int length) {
    const int from = start - margin, to = end + margin;
    const int shownFrom = bar.value(), shownTo = bar.value() + length;
    if (to - from > length) {
        if (from < shownFrom || from > shownTo) bar.setValue(from);
    } else if (from < shownFrom) {
        bar.setValue(from);
    } else if (to > shownTo) {
        bar.setValue(to - length);
    }
}

} // namespace

void scrollIntoView(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(&widget)) continue;
        const QRect place(widget.mapTo(area->widget(), QPoint(0, 0)), widget.size());
        const QSize view = area->viewport()->size();
        const int signs = area->property(kEdgeSignHeightProperty).toInt();
        bringIntoRange(*area->horizontalScrollBar(), place.left(), place.right() + 1, kFocusViewMargin, view.width());
        bringIntoRange(*area->verticalScrollBar(), place.top(), place.bottom() + 1, kFocusViewMargin + signs,
                       view.height());
    }
}

namespace {

class FocusFollower : public QObject {
protected:
    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::FocusIn || !receiver->isWidgetType()) return false;
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ActiveWindowFocusReason:
        case Qt::PopupFocusReason: return false;
        default: break;
        }
        auto* widget = static_cast<QWidget*>(receiver);
        if (!widget->hasFocus()) return false;
        scrollIntoView(*widget);
        // A page laid out only after this (built with the focus already given) is brought to the control then.
        QTimer::singleShot(0, widget, [control = QPointer<QWidget>(widget)] {
            if (control && control->hasFocus()) scrollIntoView(*control);
        });
        return false;
    }
};

} // namespace

void followFocusInScrollAreas() {
    static QPointer<FocusFollower> follower;
    QCoreApplication* app = QCoreApplication::instance();
    if (follower || !app) return;
    follower = new FocusFollower;
    follower->setParent(app);
    app->installEventFilter(follower);
}

} // namespace vellumin
