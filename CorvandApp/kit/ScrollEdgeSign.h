#pragma once
// Signs at the top and bottom edges of a vertical scroll area that say more lies that way. Where the content runs past
// an edge, it fades there into what lies behind the area, under a chevron pointing that way; a sign is shown only
// while there is more that way. Clicking a sign scrolls a page that way; the wheel over a sign scrolls the area as if
// the sign were not there. The signs stand in for the area's vertical scroll bar, which addScrollEdgeSigns turns off,
// so the content keeps its whole width and no bar appears when the area grows a little too short for it.

#include <functional>

#include <QAbstractButton>

class QAbstractScrollArea;

namespace vellumin {

class KitEnvironment;

class ScrollEdgeSign : public QAbstractButton {
public:
    enum class Edge { top, bottom };
    // Paints what lies behind the sign, in the sign's own coordinates (the fade runs into it).
    using Backdrop = std::function<void(QPainter& painter, const QWidget& sign)>;

    // Sits over the `edge` of `area`'s viewport; `parent` is the area or one of its ancestors.
    ScrollEdgeSign(KitEnvironment& environment, QAbstractScrollArea& area, Edge edge, Backdrop backdrop,
                   QWidget* parent);

    Edge edge() const { return edge_; }
    // Follows the viewport's place and the scroll position (the sign calls it itself when either changes).
    void refresh();

    static constexpr int kHeight = 34;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    KitEnvironment& environment_;
    QAbstractScrollArea& area_;
    Edge edge_;
    Backdrop backdrop_;
};

struct ScrollEdgeSigns {
    ScrollEdgeSign* above = nullptr;
    ScrollEdgeSign* below = nullptr;
};

// Turns `area`'s vertical scroll bar off and gives it the two signs, children of `parent` (the area itself when
// null), named `name` followed by "-more-above" and "-more-below". They live as long as their parent.
ScrollEdgeSigns addScrollEdgeSigns(KitEnvironment& environment, QAbstractScrollArea& area,
                                   ScrollEdgeSign::Backdrop backdrop, const QString& name, QWidget* parent = nullptr);

} // namespace vellumin
