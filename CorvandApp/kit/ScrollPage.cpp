#include "kit/ScrollPage.h"

#include <algorithm>

#include <QScrollArea>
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

void keepScrollPosition(QScrollArea* scroll, int value) {
    if (!scroll || value <= 0) return;
    QScrollBar* bar = scroll->verticalScrollBar();
    auto* once = new QObject(bar);
    QObject::connect(bar, &QScrollBar::rangeChanged, once, [bar, once, value](int, int maximum) {
        bar->setValue(std::min(value, maximum));
        if (maximum >= value) once->deleteLater();
    });
    QObject::connect(bar, &QScrollBar::actionTriggered, once, [once] { once->deleteLater(); });
    bar->setValue(value);
}

} // namespace vellumin
