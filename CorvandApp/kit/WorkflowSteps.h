#pragma once
// A short process as a row of equal-width numbered steps: each a sculpted tile over a two-digit number, a title and a
// line of explanation, with thin chevron connectors between the tiles. Steps before `active` show a checkmark in the
// palette's success colour, the active one its own symbol in `color`, later ones a slate tile. Always 212 high; the
// geometry comes from geometry::workflowMetrics.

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
    int active() const { return active_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    std::vector<WorkflowStep> steps_;
    int active_;
    QColor color_;
};

} // namespace vellumin
