#pragma once
// The keyboard acts only on what is seen: a control that takes the focus inside a scrolled page is scrolled into
// view, in every scroll area of the program, by one rule the kit applies to the whole application.
//
// When a widget takes the focus for any reason but a press of the pointer (Tab, Backtab, a shortcut, a program that
// hands the focus on), each QScrollArea around it, innermost first, scrolls just far enough to show it whole with a
// margin for its focus ring (its top left part when it is larger than the view); one already in view moves nothing.
// A click never scrolls: the control under the pointer stays where it was clicked. Item views (tables, lists) keep
// their own current-row scrolling and are not touched. The rule is checked again once the event loop has run, so a
// control focused on a page that was not laid out yet still ends up in view.

class QWidget;

namespace vellumin {

// The margin kept around a focused control brought into view: a control that shows whole but closer to an edge than
// that moves too, so its ring is never cut by the edge. An area whose edges carry the signs that more lies that way
// (ScrollEdgeSign) keeps the sign's height more above and below, so the control is never faded under a sign.
inline constexpr int kFocusViewMargin = 12;
// The dynamic property of a scroll area that gives the height of its edge signs (set by addScrollEdgeSigns).
inline constexpr const char* kEdgeSignHeightProperty = "velluminEdgeSignHeight";

// Scrolls every QScrollArea that holds `widget` in its page so that `widget` shows (see above).
void scrollIntoView(QWidget& widget);

// Installs the rule on the application (once; later calls do nothing). The kit's buttons install it as they are made.
void followFocusInScrollAreas();

} // namespace vellumin
