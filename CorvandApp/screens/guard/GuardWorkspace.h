#pragma once
// The Guard workspace, the screen of Workspace::guardCheck: starts a signature check of the standard places, the
// current scan's folder or a chosen file, shows its progress, the verdict and coverage of the last check with its
// skipped details, and one card per matched file with "Show in Files" and "Remove Threat…". It keeps only whether the
// skipped details are open; everything else is rebuilt from the store, and a rebuild keeps the page where it was
// scrolled.

#include <vector>

#include <QPointer>

#include "scan/StoreBoundView.h"
#include "signatures/GuardReport.h"

class QAbstractButton;
class QScrollArea;

namespace vellumin {

class FeatureHero;

class GuardWorkspace : public StoreBoundView {
public:
    GuardWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    FeatureHero* hero() const { return hero_; }
    QAbstractButton* mainButton() const { return main_; }
    // Null while a check runs.
    QAbstractButton* otherLocationButton() const { return other_; }
    QScrollArea* page() const { return scroll_; }
    // The "Remove Threat…" buttons of the match cards, in report order.
    const std::vector<QAbstractButton*>& removeButtons() const { return removeButtons_; }

protected:
    QWidget* build() override;

private:
    QWidget* results();
    QWidget* matchCard(const corvand::GuardMatch& match);

    bool showSkipped_ = false;
    FeatureHero* hero_ = nullptr;
    QAbstractButton* main_ = nullptr;
    QAbstractButton* other_ = nullptr;
    QPointer<QScrollArea> scroll_;
    std::vector<QAbstractButton*> removeButtons_;
};

} // namespace vellumin
