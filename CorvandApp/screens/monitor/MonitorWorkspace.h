#pragma once
// The Monitor workspace: four metric cards (CPU, memory, network, storage) with short histories or a fill bar, the
// busiest processes, the mounted volumes and four memory and network figures. It only reads the store; showing it
// (with the main window visible) is what keeps the store's sampling loop running.

#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "scan/StoreBoundView.h"

namespace vellumin {

// A line chart of one history, 55 high; see monitor::sparklinePoints for the geometry.
class Sparkline : public QWidget {
public:
    Sparkline(std::vector<double> values, QColor color, std::optional<double> maximum, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {120, 42}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<double> values_;
    QColor color_;
    std::optional<double> maximum_;
};

class MonitorWorkspace : public StoreBoundView {
public:
    MonitorWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

protected:
    QWidget* build() override;

private:
    QWidget* metric(const QString& title, const QString& symbol, QColor color, const std::vector<double>& values,
                    std::optional<double> maximum, const struct MetricCardTexts& texts);
    QWidget* processesPanel();
    QWidget* volumesPanel();
    QWidget* memoryNetworkPanel();
};

} // namespace vellumin
