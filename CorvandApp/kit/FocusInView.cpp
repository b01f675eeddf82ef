#include "kit/FocusInView.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

namespace vellumin {

void scrollIntoView(QWidget& widget) {
    for (QWidget* up = widget.parentWidget(); up && !up->isWindow(); up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (area && area->widget() && area->widget()->isAncestorOf(&widget))
            area->ensureWidgetVisible(&widget, kFocusViewMargin, kFocusViewMargin);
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
