#pragma once
// The map's two overlays, the breadcrumb trail (top left) and the colour legend (bottom left): what they say, read
// from the store, and the widgets that show it over the map. They are real widgets rather than paint on the GL
// frame so that the keyboard reaches the crumbs and assistive technology reads both; their colours come from the
// palette of the store's contrast setting.

#include <string>
#include <vector>

#include <QWidget>

class QLabel;

#include "diskmap/engine/MapScene.h"
#include "viewmodel/AppStore.h"

namespace vellumin::diskmap {

struct Crumb {
    enum class Style { current, accent, muted }; // the shown folder (plain text), the focus and above, below it
    corvand::FileNode* node = nullptr;
    std::string title;
    std::string separator; // text in front of it: empty for the first, "›" or "› … ›"
    Style style = Style::accent;
};

// The trail from the scan root down to the focus, then on to `shown` (the folder the map draws) when the map
// descended below the focus; six or more entries are cut to the first and the last three.
std::vector<Crumb> crumbTrail(const AppStore& store, corvand::FileNode* focus, corvand::FileNode* shown);

struct LegendRow {
    Rgb colour;
    std::string label;
};

// The legend rows for the store's colour mode: three age rows for "By age", none for "By folder", and for "By type"
// the six kinds with most bytes in the focus folder (none while a kind filter is set).
std::vector<LegendRow> legendRows(const AppStore& store);

// The breadcrumb: each crumb but the shown folder is a button that takes the keyboard focus from Tab and goes into
// its folder when clicked or pressed with Space or Return; the shown folder is plain semibold text.
//
// The trail is never wider than the width it is given (the map's, less its margins). When the crumbs do not fit,
// the earlier ones are shortened first (each keeps at least a few letters and an ellipsis, the longest give up most);
// when that is not enough they collapse into "…", the ones after the first going first, then the first. The shown
// folder's crumb is always there, whole where the width allows; a shortened crumb keeps its full name for assistive
// technology and as its tool tip.
class MapCrumbs : public QWidget {
    Q_OBJECT
public:
    MapCrumbs(AppStore& store, QWidget* parent);
    // Shows `crumbs` in the standard or high-contrast palette. The widgets are made again only when either changed,
    // so a crumb keeps the keyboard focus across store changes that leave the trail as it was.
    void setTrail(std::vector<Crumb> crumbs, bool highContrast);
    const std::vector<Crumb>& trail() const noexcept { return crumbs_; }
    // The widest the trail may be, its padding included; it fits itself again at once.
    void setAvailableWidth(int width);

    // What each crumb shows now, in order, for tests: its text ("" for a collapsed crumb) and whether it shows.
    struct Shown {
        QString text;
        bool visible = false;
    };
    std::vector<Shown> shownCrumbs() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Slot {
        QLabel* separator = nullptr; // in front of the crumb; none for the first
        QWidget* crumb = nullptr;         // a CrumbButton, or a label for the shown folder
        QString title;
        QString separatorText;
        bool current = false;
    };
    void fit();

    AppStore& store_;
    std::vector<Crumb> crumbs_;
    std::vector<Slot> slots_;
    int available_ = QWIDGETSIZE_MAX;
    bool highContrast_ = false;
    bool built_ = false;
};

// The legend: one swatch and label a row, read as one element named "Colours: " and the labels.
class MapLegend : public QWidget {
    Q_OBJECT
public:
    explicit MapLegend(QWidget* parent);
    void setRows(std::vector<LegendRow> rows, bool highContrast);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<LegendRow> rows_;
    bool highContrast_ = false;
};

} // namespace vellumin::diskmap
