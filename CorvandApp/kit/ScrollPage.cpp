/*
 * Builds a scroll view whose page follows its width, and carries a scroll position over to a
 * rebuilt view. keepScrollPosition stores the wanted value on the scroll area and listens to the
 * bar's range; scrollPosition reports that value during the wait and the bar's own value
 * otherwise. Reaching the value or a user's scroll ends the wait.
 */
#include "kit/ScrollPage.h"

#include <algorithm>

#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QScrollBar>
#include <QWidget>

namespace vellumin {

ScrollPage makeVerticalScrollPage() {
    ScrollPage result;
    result.scroll = new QScrollArea;
    result.scroll->setFrameShape(QFrame::NoFrame);
    result.scroll->setWidgetResizable(true);
    result.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    result.scroll->viewport()->setAutoFillBackground(false);
    result.scroll->setStyleSheet("QScrollArea { background: transparent; }");
    result.page = new QWidget;
    result.page->setAutoFillBackground(false);
    result.page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    result.scroll->setWidget(result.page);
    return result;
}

namespace {
// The position a freshly built page is still waiting to reach, kept on its scroll area until it gets there.
constexpr const char* kPendingPosition = "velluminPendingScrollPosition";
} // namespace

int scrollPosition(const QScrollArea* scroll) {
    if (!scroll) return 0;
    const QVariant pending = scroll->property(kPendingPosition);
    return pending.isValid() ? pending.toInt() : scroll->verticalScrollBar()->value();
}

void keepScrollPosition(QScrollArea* scroll, int value) {
    if (!scroll || value <= 0) return;
    QScrollBar* bar = scroll->verticalScrollBar();
    // The context of both connections, so deleting it ends them together.
    auto* once = new QObject(bar);
    scroll->setProperty(kPendingPosition, value);
    const QPointer<QScrollArea> area(scroll);
    const auto done = [area, once] {
        if (area) area->setProperty(kPendingPosition, QVariant());
        once->deleteLater();
    };
    QObject::connect(bar, &QScrollBar::rangeChanged, once, [bar, value, done](int, int maximum) {
        // With 500 wanted and a maximum of 300, the bar goes to 300 and the wait continues.
        bar->setValue(std::min(value, maximum));
        if (maximum >= value) done();
    });
    // setValue does not emit actionTriggered, so the calls here cannot end the wait.
    QObject::connect(bar, &QScrollBar::actionTriggered, once, done);
    bar->setValue(value);
    if (bar->maximum() >= value) done();
}

} // namespace vellumin
