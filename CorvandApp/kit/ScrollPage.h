#pragma once
// A vertical scroll view for a screen's page: no frame, a transparent viewport, no horizontal scrolling, and a page that
// always takes the pane's width (never its children's combined minimum), so wide content narrows with the window
// instead of running past its edge.

class QScrollArea;
class QWidget;

namespace vellumin {

struct ScrollPage {
    QScrollArea* scroll = nullptr; // owns `page`; the caller places the scroll view
    QWidget* page = nullptr;       // the caller gives it a layout
};

ScrollPage makeVerticalScrollPage();

// Scrolls a freshly built `scroll` to `value` (a position read from the one it replaces) as soon as its range allows:
// a new page has no height until it is laid out. Scrolling by the user meanwhile ends the wait.
void keepScrollPosition(QScrollArea* scroll, int value);

// Where `scroll` shows its page, or where keepScrollPosition is still taking it: a page built again before the last
// one was laid out keeps the position the user had, not the top.
int scrollPosition(const QScrollArea* scroll);

} // namespace vellumin
