#pragma once
// A stack of pages measured by the page it shows. QStackedWidget asks for the room of its largest page, hidden ones
// included; a hidden page keeps the layout of the last width and state it was shown in (a header laid out for a
// wider window, a filter row the page no longer shows), so it could make the window's content taller than the window
// and cut off whatever lies at its bottom.

#include <QStackedWidget>

namespace vellumin {

class PageStack : public QStackedWidget {
public:
    explicit PageStack(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace vellumin
