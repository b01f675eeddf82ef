#pragma once
// A short process as a row of equal-width numbered steps: each a sculpted tile over a two-digit number, a title and a
// line of explanation, with thin chevron connectors between the tiles. Steps before `active` show a checkmark in the
// palette's success colour, the active one its own symbol in `color`, later ones a slate tile. 212 high; the geometry
// comes from geometry::workflowMetrics. Compact, it is one line 56 high: per step a small tile, the number and the
// title (the explanations stay in its accessible name), with the connectors between them.

#include <vector>

#include <QColor>
#include <QWidget>

namespace vellumin {

class KitEnvironment;

struct WorkflowStep {
    QString title;
    QString detail;
    QString symbol;
};

class WorkflowSteps : public QWidget {
public:
    WorkflowSteps(KitEnvironment& environment, std::vector<WorkflowStep> steps, int active, QColor color,
                  QWidget* parent = nullptr);

    void setActive(int active);
    void setCompact(bool compact);
    bool compact() const { return compact_; }
    int active() const { return active_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintCompact(QPainter& painter);

    KitEnvironment& environment_;
    std::vector<WorkflowStep> steps_;
    int active_;
    QColor color_;
    bool compact_ = false;
};

} // namespace vellumin
