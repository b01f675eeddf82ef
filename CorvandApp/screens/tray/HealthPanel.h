#pragma once
// The System Health panel: a compact dark dashboard with the verdict, storage, memory, CPU and network readings, the
// connected drives with their eject buttons, one suggested next step and a footer that opens the main window or
// quits. It reads everything from the store; while it is on screen the store's sampling loop runs (showing it sets
// menuBarVisible, hiding it clears that again).
//
// The content is built again only when its shape changes (a drive comes or goes, the startup volume appears, an eject
// starts or ends, a cleanup, the drive message, the contrast). A reading only sets the texts and meters already on
// screen.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWindow>

#include "scan/StoreBoundView.h"
#include "viewmodel/VolumeInfo.h"
#include "viewmodel/Workspace.h"

class QLabel;

namespace vellumin {

class KitText;

namespace tray {
class ActionButton;
class Meter;
class SymbolTile;
} // namespace tray

class HealthPanel : public StoreBoundView {
public:
    // `openWorkspace` closes the panel and shows that workspace in the main window; `quit` ends the program.
    HealthPanel(AppStore& store, KitEnvironment& env, std::function<void(Workspace)> openWorkspace,
                std::function<void()> quit, QWidget* parent = nullptr);
    ~HealthPanel() override;

    // Sets the figures on screen from the store now (a reading does this on the next turn of the event loop).
    void refresh();

protected:
    QWidget* build() override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Card {
        KitText *figure = nullptr, *detail = nullptr;
        tray::Meter* meter = nullptr;
    };
    QWidget* header();
    QWidget* storageCard();
    QWidget* memoryCard();
    QWidget* cpuCard();
    QWidget* networkCard();
    QWidget* drivesCard(const std::vector<VolumeInfo>& drives);
    QWidget* recommendationCard();
    QWidget* messageLine();
    QWidget* footer();
    QWidget* cardTitle(const QString& symbol, const QString& title);
    QWidget* linkButton(const QString& text, Workspace target);
    void fitHeight(bool drives);

    std::function<void(Workspace)> openWorkspace_;
    std::function<void()> quit_;
    QLabel* verdict_ = nullptr;
    KitText* verdictDetail_ = nullptr;
    Card storage_, memory_, cpu_;
    KitText *download_ = nullptr, *upload_ = nullptr;
    tray::SymbolTile* recommendationIcon_ = nullptr;
    KitText *recommendationTitle_ = nullptr, *recommendationDetail_ = nullptr;
    tray::ActionButton* recommendationAction_ = nullptr;
    std::optional<std::string> startupName() const; // the storage card's title: the startup volume's name
    std::optional<std::string> shownStartup_;
    std::vector<VolumeInfo> shownDrives_;
    std::vector<KitText*> driveFree_; // each shown drive's free space, in order
    bool refreshPending_ = false;
    QPointer<QWindow> followedWindow_; // the window whose screen changes refit the height
};

} // namespace vellumin
