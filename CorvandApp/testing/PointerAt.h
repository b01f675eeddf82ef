#pragma once
// Test helpers for a pointer that rests at a place on the screen: what a window shows there and a click that reaches
// whatever that is, as a real click would. QTest::mouseClick on a widget goes to that widget even when something
// else lies over it, so a test of "what is under the pointer" asks the window first.

#include <QPoint>
#include <QRect>
#include <QTest>
#include <QWidget>

namespace vellumin::testing {

// The global rectangle and centre of `widget`.
inline QRect globalRect(const QWidget& widget) { return {widget.mapToGlobal(QPoint(0, 0)), widget.size()}; }
inline QPoint globalCentre(const QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

// The deepest widget `window` shows at the global point `at`; the window itself where no child lies, null outside it.
inline QWidget* shownAt(QWidget& window, QPoint at) {
    const QPoint inside = window.mapFromGlobal(at);
    if (!window.rect().contains(inside)) return nullptr;
    QWidget* child = window.childAt(inside);
    return child ? child : &window;
}

// A left click at the global point `at` of `window`, delivered to what the window shows there; false when the point
// lies outside the window.
inline bool clickAt(QWidget& window, QPoint at) {
    QWidget* target = shownAt(window, at);
    if (!target) return false;
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFromGlobal(at));
    return true;
}

} // namespace vellumin::testing
