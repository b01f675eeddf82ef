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

} // namespace vellumin
