#pragma once
// The Overview dashboard, the screen of Workspace::overview: a headline, the hero with the startup volume's free
// space and the Smart Scan button, the three result cards once a Smart Scan has produced something, and three task
// cards that lead to other workspaces. It keeps nothing; it is rebuilt from the store after every change it shows.

#include "overview/OverviewTexts.h"
#include "scan/StoreBoundView.h"
#include "viewmodel/Workspace.h"

class QAbstractButton;

namespace vellumin {

class FeatureHero;
class JunkProgressView;

class OverviewScreen : public StoreBoundView {
public:
    OverviewScreen(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    FeatureHero* hero() const { return hero_; }
    // Null while a junk scan runs: the hero then shows the scan's progress instead (null otherwise).
    QAbstractButton* smartScanButton() const { return smartScan_; }
    JunkProgressView* junkProgress() const { return junkProgress_; }
    // Null when the result row is hidden.
    QWidget* resultRow() const { return resultRow_; }
    // The task cards in order: Space map, Duplicates, Apps.
    const std::vector<QAbstractButton*>& taskCards() const { return taskCards_; }

protected:
    QWidget* build() override;

private:
    QWidget* heroProgress();
    QWidget* heroActions(const OverviewFacts& f);
    QWidget* resultCard(const ResultCardTexts& texts, const QString& symbol, QColor color, Workspace destination,
                        bool startsCheck);
    QAbstractButton* taskCard(Workspace workspace, const QString& title, const QString& detail);

    FeatureHero* hero_ = nullptr;
    QAbstractButton* smartScan_ = nullptr;
    JunkProgressView* junkProgress_ = nullptr;
    QWidget* resultRow_ = nullptr;
    std::vector<QAbstractButton*> taskCards_;
};

} // namespace vellumin
