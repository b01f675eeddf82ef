#pragma once
// The Large Files workspace: scans the home folder for big files, narrows the list by size, last use and kind,
// sorts it by size or age, and stages ticked files into the cleanup review. It keeps only its four filter settings;
// the report, progress, selection and busy flag are the store's.

#include <QWidget>

#include "largefiles/LargeFilesModel.h"

class QVBoxLayout;
class QScrollArea;

namespace vellumin {

class AppStore;
class FeatureHero;
class KitEnvironment;
class KitText;
class MacButton;
class WorkProgress;

class LargeFilesWorkspace : public QWidget {
public:
    LargeFilesWorkspace(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    enum class State { start, scanning, results };
    State state() const { return state_; }
    const largefiles::LargeFilesFilter& filter() const { return filter_; }
    void setFilter(const largefiles::LargeFilesFilter& filter);
    // The files shown now, in their order.
    std::vector<corvand::LargeFile> visible() const;
    // The scrolling list of the results (none without results or visible files) and the hero of the other states.
    QScrollArea* list() const { return list_; }
    FeatureHero* hero() const { return hero_; }

private:
    State wantedState() const;
    void rebuild();
    void refreshProgress();
    QWidget* makeHero();
    QWidget* makeResults();
    QWidget* makeFilterBar();
    QWidget* makeRow(const corvand::LargeFile& file, double now);

    AppStore& store_;
    KitEnvironment& environment_;
    largefiles::LargeFilesFilter filter_;
    State state_ = State::start;
    QVBoxLayout* layout_;
    QWidget* heading_ = nullptr;
    QWidget* body_ = nullptr;
    WorkProgress* progress_ = nullptr;
    FeatureHero* hero_ = nullptr;
    QScrollArea* list_ = nullptr;
};

} // namespace vellumin
