#pragma once
// The Monitor workspace: four metric cards (CPU, memory, network, storage) with short histories or a fill bar, the
// busiest processes, the mounted volumes and four memory and network figures. It only reads the store; showing it
// (with the main window visible) is what keeps the store's sampling loop running.
//
// The screen is rebuilt only when the theme or the list of volumes changes (a mount, not a volume's figures). A
// reading (every 2 s) only sets the texts, charts and bars already on screen, so an open Monitor costs little more
// than the reading itself.

#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QWidget>

#include "monitor/MountedVolumes.h"
#include "scan/StoreBoundView.h"

namespace vellumin {

// A line chart of one history drawn within the widget (42 high in a card); see monitor::sparklinePoints for the
// geometry.
class Sparkline : public QWidget {
public:
    Sparkline(std::vector<double> values, QColor color, std::optional<double> maximum, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {120, 42}; }
    void setValues(std::vector<double> values, std::optional<double> maximum);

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
    ~MonitorWorkspace() override;

    // Sets the figures on screen from the store now (a reading does this on the next turn of the event loop).
    void refresh();

protected:
    QWidget* build() override;

private:
    struct Card;
    struct ProcessRow;
    struct VolumeRow;
    QWidget* metric(Card& card, const QString& title, const QString& symbol, QColor color, bool bar);
    QWidget* processesPanel();
    QWidget* volumesPanel();
    QWidget* memoryNetworkPanel();

    std::vector<std::unique_ptr<Card>> cards_;
    std::vector<std::unique_ptr<ProcessRow>> rows_;
    std::vector<std::unique_ptr<VolumeRow>> volumeRows_;
    class KitText* waiting_ = nullptr;
    class MetricRow *wired_ = nullptr, *compressed_ = nullptr, *received_ = nullptr, *sent_ = nullptr;
    std::vector<corvand::VolumeInfo> shownVolumes_;
    bool refreshPending_ = false;
};

} // namespace vellumin
