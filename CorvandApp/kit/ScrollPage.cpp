#include "kit/ScrollPage.h"

#include <QScrollArea>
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

} // namespace vellumin
