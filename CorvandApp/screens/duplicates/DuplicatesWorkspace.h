#pragma once
// The Duplicates workspace: scan a location when there is no scan, choose the smallest file size, start and stop the
// search over the shown scan, and review the groups it found (the group list), with the space their extra copies take.
// Nothing is removed here: "Add All Extra Copies to Cleanup" and each card's "Add Extras" only stage copies.

#include <set>
#include <string>

#include "duplicates/DuplicateGroup.h"
#include "scan/StoreBoundView.h"

class QAbstractButton;

namespace vellumin {

class DuplicatesWorkspace : public StoreBoundView {
public:
    DuplicatesWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    // The ids of the groups whose copies are listed; kept across searches and cleanups while the screen stays.
    const std::set<std::string>& expanded() const { return expanded_; }
    void toggle(const std::string& id);

    // Parts of the current build (null when the state has none), for tests.
    QAbstractButton* startButton() const { return start_; }
    QAbstractButton* toolbarButton() const { return toolbarButton_; }
    QAbstractButton* addAllButton() const { return addAll_; }
    QWidget* minimumButton() const { return minimum_; }

protected:
    QWidget* build() override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* startPanel();
    QWidget* toolbar();
    QWidget* groupList();
    QWidget* groupCard(const corvand::DuplicateGroup& group);
    void showMinimumPopover(QWidget* anchor);

    std::set<std::string> expanded_;
    QAbstractButton* start_ = nullptr;
    QAbstractButton* toolbarButton_ = nullptr;
    QAbstractButton* addAll_ = nullptr;
    QWidget* minimum_ = nullptr;
};

} // namespace vellumin
