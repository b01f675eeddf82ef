#pragma once
// The Snapshots workspace: the introduction while nothing is saved, the library of saved snapshots as cards, and the
// comparison of two snapshots of one folder. All file work goes through the store; the view keeps only the state of
// the comparison it shows (its result, the category and minimum filters) and rebuilds itself from the store.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/ScanControl.h"
#include "scan/StoreBoundView.h"
#include "snapshots/ScanComparison.h"
#include "snapshots/SnapshotRepository.h"

namespace vellumin {

// The pure rules of the screen, kept apart from the widgets.
namespace snapshots {

inline constexpr int64_t kSaveLimit = 250000;

// "+" and the formatted size for a zero or positive difference, U+2212 and the magnitude for a negative one.
std::string signedDifference(int64_t before, int64_t after);
// The changes whose absolute difference is at least `minimumMB` × 1,000,000 and whose status is `category`
// ("All": any), in their order.
std::vector<const corvand::ScanChange*> filteredChanges(const std::vector<corvand::ScanChange>& changes,
                                                        double minimumMB, const std::string& category);
// "All" then each status present in `changes`, in the fixed order, with their counts.
std::vector<std::pair<std::string, size_t>> visibleCategories(const std::vector<corvand::ScanChange>& changes);
// The before and after ids a card's "Compare" chooses: the clicked snapshot and the newest other snapshot of the same
// root and measurement, older first (the clicked one first on equal dates).
std::pair<std::string, std::optional<std::string>> comparisonPair(const std::vector<corvand::SnapshotSummary>& saved,
                                                                  const corvand::SnapshotSummary& clicked);

} // namespace snapshots

class SnapshotsWorkspace : public StoreBoundView {
public:
    SnapshotsWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    ~SnapshotsWorkspace() override;

    void beginComparison(const corvand::SnapshotSummary& snapshot);
    bool comparing() const { return comparing_; }
    const std::vector<corvand::ScanChange>& changes() const { return *changes_; }

protected:
    QWidget* build() override;

private:
    struct Selection {
        std::optional<std::string> beforeID, afterID;
        std::optional<corvand::FileStamp> beforeStamp, afterStamp;
        bool operator==(const Selection&) const = default;
    };
    const corvand::SnapshotSummary* find(const std::optional<std::string>& id) const;
    bool eligibleToSave() const;
    void runComparisonIfNeeded();
    QWidget* introduction();
    QWidget* library();
    QWidget* card(const corvand::SnapshotSummary& snapshot);
    QWidget* comparison();
    QWidget* changeRow(const corvand::ScanChange& change);

    double minimum_ = 0;
    std::string category_ = "All";
    // Replaced whole, never changed in place: the rows of a list already on screen keep the result they were made
    // from until the next rebuild.
    std::shared_ptr<const std::vector<corvand::ScanChange>> changes_ =
        std::make_shared<const std::vector<corvand::ScanChange>>();
    std::vector<std::string> uncovered_;
    bool comparing_ = false;
    std::optional<std::string> comparisonError_;
    std::optional<Selection> selection_;
    corvand::ScanControlPtr comparisonControl_ = corvand::makeScanControl();
};

} // namespace vellumin
