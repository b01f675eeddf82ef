#pragma once
// The strip at the top of the workspace column, 56 high: while a scan is explored, the back button and the name of
// the folder in focus, then a flexible space, the name filter (only wider than 760), the scan menu (Stop Scan while a
// scan runs), the scan sidebar and inspector toggles, and always the Review Cleanup button with the queue's count.
// Row: 8 apart, 22 in from the sides, on `surface` at 0.4. Every control reads the store when it changes and writes
// to it when used; the toolbar keeps nothing of its own.

#include <QAbstractButton>
#include <QWidget>

#include "shell/ShellHooks.h"

class QHBoxLayout;
class QLineEdit;
class QMenu;

namespace vellumin {

class AppStore;
class KitEnvironment;
class KitText;
class MacButton;

// A toolbar button drawn by the toolbar: a symbol (and optionally a text) on a rounded plate with the outline.
class ToolbarButton : public QAbstractButton {
public:
    enum class Look {
        plain,        // a bare symbol (back button), 30 × 30
        toggle,       // 36 × 36 square; white on accent at 0.7 while checked, muted on surface otherwise
        scanMenu,     // "Scan" after the viewfinder symbol, 13 semibold, on surface, 36 high
        reviewCleanup // trash and the queue's count; muted on surface, or white on (45, 112, 189) with a queue
    };
    ToolbarButton(KitEnvironment& environment, Look look, QString symbol, QWidget* parent = nullptr);

    // The count drawn after the symbol (review button); empty: none.
    void setCount(const QString& count);
    void setHighlighted(bool on);
    bool highlighted() const { return highlighted_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitEnvironment& environment_;
    Look look_;
    QString symbol_;
    QString count_;
    bool highlighted_ = false;
};

class WorkspaceToolbar : public QWidget {
public:
    // `hooks` must outlive the toolbar.
    WorkspaceToolbar(AppStore& store, KitEnvironment& environment, const ShellHooks& hooks, QWidget* parent = nullptr);

    // The controls, for tests.
    QAbstractButton* backButton() const { return back_; }
    KitText* folderName() const { return folder_; }
    QWidget* nameFilter() const { return filter_; }
    QLineEdit* filterField() const { return field_; }
    QAbstractButton* clearFilterButton() const { return clear_; }
    QAbstractButton* stopScanButton() const;
    ToolbarButton* scanMenuButton() const { return scanMenu_; }
    QMenu* scanMenu() const { return menu_; }
    ToolbarButton* scanSidebarToggle() const { return sidebarToggle_; }
    ToolbarButton* inspectorToggle() const { return inspectorToggle_; }
    ToolbarButton* reviewCleanupButton() const { return review_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    AppStore& store_;
    KitEnvironment& environment_;
    const ShellHooks& hooks_;
    QAbstractButton* back_;
    KitText* folder_;
    QWidget* filter_;
    QLineEdit* field_;
    QAbstractButton* clear_;
    QAbstractButton* stop_;
    ToolbarButton* scanMenu_;
    QMenu* menu_;
    ToolbarButton* sidebarToggle_;
    ToolbarButton* inspectorToggle_;
    ToolbarButton* review_;
};

} // namespace vellumin
