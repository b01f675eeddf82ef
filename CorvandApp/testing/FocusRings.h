#pragma once
// Checks that a widget holding the keyboard focus shows it: the window is drawn with the focus and again without, and
// along each of the widget's four edges (the part of it its ancestors leave showing, from a little outside to a
// little inside, where a row's own ring sits) something must differ. A ring cut away on one side fails as surely as
// no ring at all. And a walk over every Tab stop of a window.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QWidget>

namespace vellumin::testing {

// The part of `widget` its ancestors leave showing, in `window`'s coordinates.
inline QRect shownInWindow(const QWidget& widget, const QWidget& window) {
    QRect shown(widget.mapTo(&window, QPoint(0, 0)), widget.size());
    for (const QWidget* up = widget.parentWidget(); up && up != &window; up = up->parentWidget())
        shown &= QRect(up->mapTo(&window, QPoint(0, 0)), up->size());
    return shown & window.rect();
}

// The sides ("top", "left", "bottom", "right") of the focused `widget` along which the window looks the same with
// the focus as without; empty when the focus shows all round. `settle` lets pending paints and layouts run. The
// widget has the focus again (given as Tab gives it) when this returns.
inline std::vector<std::string> sidesWithoutFocusMark(QWidget& window, QWidget& widget,
                                                      const std::function<void()>& settle) {
    constexpr int outside = 4, inside = 14;
    const QRect shown = shownInWindow(widget, window);
    if (shown.isEmpty()) return {"top", "left", "bottom", "right"};
    const QRect area = shown.adjusted(-outside, -outside, outside, outside) & window.rect();
    settle();
    const QImage focused = window.grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
    widget.clearFocus();
    settle();
    const QImage plain = window.grab(area).toImage().convertToFormat(QImage::Format_ARGB32);
    widget.setFocus(Qt::TabFocusReason);
    settle();
    const double ratio = focused.width() / std::max(1.0, double(area.width()));
    const auto differsIn = [&](QRect band) {
        band = (band & area).translated(-area.topLeft());
        const QRect pixels(int(band.left() * ratio), int(band.top() * ratio), int(band.width() * ratio),
                           int(band.height() * ratio));
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x)
                if (x >= 0 && y >= 0 && x < focused.width() && y < focused.height() && x < plain.width() &&
                    y < plain.height() && focused.pixel(x, y) != plain.pixel(x, y))
                    return true;
        return false;
    };
    // Each band runs along one side and stays clear of the corners, which belong to two sides.
    const int inX = std::min(inside, shown.width() / 2), inY = std::min(inside, shown.height() / 2);
    const int cornerX = std::min(inside, shown.width() / 3), cornerY = std::min(inside, shown.height() / 3);
    std::vector<std::string> missing;
    if (!differsIn(QRect(shown.left() + cornerX, shown.top() - outside, shown.width() - 2 * cornerX, outside + inY)))
        missing.push_back("top");
    if (!differsIn(QRect(shown.left() - outside, shown.top() + cornerY, outside + inX, shown.height() - 2 * cornerY)))
        missing.push_back("left");
    if (!differsIn(QRect(shown.left() + cornerX, shown.bottom() + 1 - inY, shown.width() - 2 * cornerX, outside + inY)))
        missing.push_back("bottom");
    if (!differsIn(QRect(shown.right() + 1 - inX, shown.top() + cornerY, outside + inX, shown.height() - 2 * cornerY)))
        missing.push_back("right");
    return missing;
}

// A widget's name in a failure message: its class and its accessible name or text.
inline std::string describeWidget(const QWidget& widget) {
    QString name = widget.accessibleName();
    if (name.isEmpty()) name = widget.property("text").toString();
    if (name.isEmpty()) name = widget.objectName();
    return std::string(widget.metaObject()->className()) + " \"" + name.toStdString() + "\"";
}

// Presses Tab from the focus `window` holds now (or from the window) until the focus comes back to a widget it has
// been on, at most `limit` times, calling `atStop` for each widget the focus stops on, in order. Returns the stops.
inline std::vector<QWidget*> walkTabStops(QWidget& window, const std::function<void()>& settle,
                                          const std::function<void(QWidget&)>& atStop, int limit = 150) {
    std::vector<QWidget*> seen;
    for (int stop = 0; stop < limit; ++stop) {
        QWidget* from = QApplication::focusWidget();
        QTest::keyClick(from ? from : &window, Qt::Key_Tab);
        settle();
        QWidget* w = QApplication::focusWidget();
        if (!w || std::find(seen.begin(), seen.end(), w) != seen.end()) break;
        seen.push_back(w);
        atStop(*w);
    }
    return seen;
}

} // namespace vellumin::testing
