#pragma once
// The screen of the Explore workspace: the current scan looked into folder by folder. Left to right: the scan sidebar
// (when wanted and the screen is wider than 980 points), the main column, and the inspector (when switched on). The
// main column holds the header (focus name, path, size, counts, the mode tiles with the Filters and View options
// buttons and their popovers, the colour-mode picker of the map, the filter chips and the scan notice), a divider,
// the visualization (the Files table, the disk map, or a preparing or no-matches state) and the selection bar. Before
// any folder is in focus the whole screen is the welcome view.
//
// The screen keeps no copy of store state: it re-reads the store whenever the store announces a change. Views built by
// other parts of the application are plugged in through factories; a missing factory leaves a neutral empty state
// (map, inspector, welcome) or no sidebar. The side panels scroll without a bar: where more of a panel lies past its
// top or bottom edge, the kit's edge signs say so (the Files table keeps its bar: it is the screen's main list).

#include <functional>
#include <memory>

#include <QElapsedTimer>
#include <QWidget>

#include "screens/explore/ExploreModel.h"

class QStackedWidget;
class QVBoxLayout;
class QHBoxLayout;
class QProgressBar;

namespace vellumin {

class AppStore;
class ChartOptions;
class CsvExporter;
class FilesView;
class KitEnvironment;
class KitText;
class LinkButton;
class Popover;
class ScanFilters;
class Segmented;
class SelectionBar;
class SymbolButton;
class ThemedLabel;
class ModeTileButton;
class PanelEdgeSigns;

class ExploreWorkspace : public QWidget {
public:
    // Builds a view for a slot; the slot owns it (it is reparented into the slot).
    using ViewFactory = std::function<QWidget*(QWidget* parent)>;

    ExploreWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    ~ExploreWorkspace() override;

    // The disk map, shown for every mode but the table. Built once, when first needed after the factory is set.
    void setMapFactory(ViewFactory factory);
    // The inspector, at the right edge while the store's `inspector` is on.
    void setInspectorFactory(ViewFactory factory);
    // The scan-start view shown while no folder is in focus.
    void setWelcomeFactory(ViewFactory factory);
    // The scan sidebar (which carries the filter panel itself); without one the header keeps its Filters button.
    void setSidebarFactory(ViewFactory factory);

    // Sets search, category and date filter back to none, in that order.
    void clearFilters();

    // ---- Read by tests and the preview tool
    bool showsWelcome() const;
    bool sidebarVisible() const;
    bool inspectorVisible() const;
    Visualization shownVisualization() const;
    bool filtersButtonVisible() const;
    bool colorPickerVisible() const;
    bool chipsVisible() const;
    bool noticeVisible() const;
    bool projectingIndicatorVisible() const;
    QString titleText() const;
    QString pathText() const;
    QString sizeText() const;
    QString sizeLabelText() const;
    QString countsText() const;
    QString chipsText() const;
    QString noticeText() const;
    FilesView* filesView() const { return files_; }
    // The screen's CSV exporter, behind the Files table's "Export CSV" menu (tests set its chooser).
    CsvExporter& csvExporter() const { return *exporter_; }
    SelectionBar* selectionBar() const { return bar_; }
    Segmented* colorPicker() const { return colors_; }
    SymbolButton* filtersButton() const { return filtersButton_; }
    SymbolButton* optionsButton() const { return optionsButton_; }
    LinkButton* chipsClearButton() const { return chipsClear_; }
    LinkButton* viewReportButton() const { return viewReport_; }
    QWidget* noMatchesClearButton() const;
    ModeTileButton* modeTile(int index) const;
    bool filtersOpen() const { return showFilters_; }
    bool optionsOpen() const { return showOptions_; }
    void toggleFilters();
    void toggleOptions();

    // Below this height from the screen's top to the window's bottom the header's rows close up (a notice or the
    // cleanup bar below the screen does not count).
    static constexpr int kCompactHeaderBelow = 680;
    bool compactHeader() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Closes the header's rows up, or opens them, by the room from the screen's top to the window's bottom.
    void applyHeaderDensity();
    void refresh();
    void refreshHeader();
    void refreshVisualization();
    void refreshSides();
    QWidget* buildHeader();
    QVBoxLayout* headerColumn_ = nullptr;
    QWidget* placeholder(const QString& symbol, const QString& title, const QString& detail);

    AppStore& store_;
    KitEnvironment& env_;
    std::unique_ptr<CsvExporter> exporter_;
    ViewFactory mapFactory_, inspectorFactory_, welcomeFactory_, sidebarFactory_;
    bool showFilters_ = false;
    bool showOptions_ = false;
    QElapsedTimer filtersClosedAt_, optionsClosedAt_;

    QStackedWidget* screens_;      // 0 welcome slot, 1 exploring
    QWidget* welcomeSlot_;
    QWidget* welcome_ = nullptr;
    QWidget* sidebarSlot_;
    QWidget* sidebar_ = nullptr;
    QWidget* inspectorDivider_;
    QWidget* inspectorSlot_;
    QWidget* inspector_ = nullptr;
    PanelEdgeSigns* sidebarSigns_;
    PanelEdgeSigns* inspectorSigns_;

    // header
    KitText* title_;
    ThemedLabel* path_;
    KitText* size_;
    KitText* sizeLabel_;
    KitText* counts_;
    ModeTileButton* tiles_[2] = {nullptr, nullptr};
    Segmented* colors_;
    SymbolButton* filtersButton_;
    SymbolButton* optionsButton_;
    QWidget* chipsRow_;
    KitText* chips_;
    LinkButton* chipsClear_;
    QWidget* noticeRow_;
    KitText* notice_;
    LinkButton* viewReport_;
    Popover* filtersPopover_ = nullptr;
    Popover* optionsPopover_ = nullptr;

    // visualization
    QStackedWidget* visual_;       // 0 preparing, 1 no matches, 2 content
    QWidget* noMatches_;
    QWidget* noMatchesClear_;
    QStackedWidget* content_;      // the map slot and the Files table
    QWidget* mapSlot_;
    QWidget* map_ = nullptr;
    FilesView* files_ = nullptr;
    QProgressBar* projectingIndicator_;
    SelectionBar* bar_;
};

} // namespace vellumin
