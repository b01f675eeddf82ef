#pragma once
// The first-run walk-through: Welcome, full file access and Ready, one page at a time over the window backdrop, with
// the row of progress marks under the page. The shell shows it in place of the workspace layout while
// `store.showIntroduction` is true.
//
// The page index lives in the preferences domain under "introductionStep" (written directly, like any view-owned
// setting), so quitting in the middle resumes on the same page. Finishing writes "completedIntroduction" = true
// through the store's preferences, resets the index to 0 and clears `store.showIntroduction`.

#include <vector>

#include "kit/WorkflowSteps.h"
#include "scan/StoreBoundView.h"

class QAbstractButton;
class QCheckBox;

namespace vellumin {

class FeatureHero;

inline constexpr const char* kIntroductionStepKey = "introductionStep";

// The three progress marks.
std::vector<WorkflowStep> introductionSteps();

class IntroductionView : public StoreBoundView {
public:
    IntroductionView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    // The stored page index (0 when none is stored or it is not a whole number).
    int step() const;
    void setStep(int step);
    // Ends the walk-through (see the header note).
    void finish();

    FeatureHero* hero() const { return hero_; }
    WorkflowSteps* marks() const { return marks_; }
    QAbstractButton* primaryButton() const { return primary_; }
    QAbstractButton* backButton() const { return back_; }
    QAbstractButton* notNowButton() const { return notNow_; }
    QCheckBox* menuBarToggle() const { return menuBar_; }
    bool showsAccessSetup() const { return showsSetup_; }

protected:
    QWidget* build() override;
    // After a page change from the keyboard, the new page's main button.
    QWidget* focusAfterRebuild() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    FeatureHero* hero_ = nullptr;
    WorkflowSteps* marks_ = nullptr;
    QAbstractButton* primary_ = nullptr;
    QAbstractButton* back_ = nullptr;
    QAbstractButton* notNow_ = nullptr;
    QCheckBox* menuBar_ = nullptr;
    bool showsSetup_ = false;
};

} // namespace vellumin
