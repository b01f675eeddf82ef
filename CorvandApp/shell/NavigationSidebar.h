#pragma once
// The column on the left of the main window: the brand header (which opens the Overview) and the twelve workspaces in
// three sections, "Workspace", "Clean up" and "Keep watch", over a dark blue diagonal gradient. A row shows its
// workspace's artwork and navigation title; the row of the shown workspace is highlighted (semibold ink label,
// chevron, raised background, faint white outline). Clicking a row navigates to its workspace, also when it is already
// shown. Below 840 pixels of height, or when the full-size rows would not all fit, the sidebar is compact (smaller
// artwork, rows and paddings: ShellGeometry); a sidebar too short even then scrolls its rows (by wheel, focus or the
// kit's edge signs, "sidebar-more-above" and "sidebar-more-below"): where more rows lie past the top or bottom edge,
// the rows fade out under a chevron there, and clicking it scrolls a page that way.
//
// Tab moves keyboard focus through the brand header and the rows; the focused one shows the kit's focus ring, and
// Return, Enter or Space open its workspace.
//
// Each row's object name is "workspace-" followed by the workspace's raw value, for tests and accessibility tools.

#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "kit/Buttons.h"
#include "shell/ShellGeometry.h"
#include "viewmodel/Workspace.h"

class QScrollArea;
class QVBoxLayout;

namespace vellumin {

class AppStore;
class Artwork;
class KitEnvironment;
class KitText;
class ScrollEdgeSign;

// The section headings and rows, top to bottom (within "Clean up" Duplicates precede Similar Photos, within "Keep
// watch" Guard precedes Privacy).
struct SidebarSection {
    const char* title;
    std::vector<Workspace> workspaces;
};
const std::vector<SidebarSection>& sidebarSections();

class SidebarRow : public QAbstractButton {
public:
    SidebarRow(KitEnvironment& environment, Workspace workspace, QWidget* parent = nullptr);

    Workspace workspace() const { return workspace_; }
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    void setCompact(bool compact);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeArtwork();

    KitEnvironment& environment_;
    KeyboardFocus focus_;
    Workspace workspace_;
    Artwork* artwork_ = nullptr;
    bool selected_ = false;
    shell::SidebarMetrics metrics_;
};

class NavigationSidebar : public QWidget {
public:
    NavigationSidebar(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    bool compact() const { return metrics_.compact; }
    SidebarRow* row(Workspace workspace) const;
    QAbstractButton* brandButton() const { return brand_; }
    QScrollArea* rowsArea() const { return scroll_; }
    ScrollEdgeSign* moreAbove() const { return moreAbove_; }
    ScrollEdgeSign* moreBelow() const { return moreBelow_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyMetrics(const shell::SidebarMetrics& metrics);
    void refreshSelection();
    void revealCurrentRow();

    AppStore& store_;
    KitEnvironment& environment_;
    QAbstractButton* brand_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    ScrollEdgeSign* moreAbove_ = nullptr;
    ScrollEdgeSign* moreBelow_ = nullptr;
    std::vector<SidebarRow*> rows_;
    std::vector<QWidget*> headings_;
    shell::SidebarMetrics metrics_;
    int fullHeight_ = 0; // the height the sidebar needs to show every row at full size
};

} // namespace vellumin
