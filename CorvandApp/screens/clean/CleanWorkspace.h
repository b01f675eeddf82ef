#pragma once
// The Deep Clean screen: a heading with the mode picker over either the junk workspace ("Everything") or the
// developer clean-up of the last disk scan ("Developer").
//
// DeveloperCleanView lists the hits the store published for the shown scan in two sections (contents that regenerate
// by themselves, and things to review) beside a detail pane of one hit, from which single nodes or all of a hit's
// nodes are staged into the cleanup queue. Nothing here removes anything. Its one choice of its own is the hit the
// user clicked; it is forgotten when a scan of another folder is published or the scan is discarded, and a choice that
// matches no hit falls back to the first safe hit, else the first to review. Staging changes only the rows it
// concerns: the lists, the detail pane and their scroll positions stay as they are.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>

#include <QWidget>

#include "scan/StoreBoundView.h"
#include "shell/ShellHooks.h"

class QVBoxLayout;

namespace corvand {
class FileNode;
struct PresetHit;
} // namespace corvand

namespace vellumin {

class Segmented;
class JunkView;
class MacButton;
class SymbolButton;

class DeveloperCleanView : public StoreBoundView {
public:
    DeveloperCleanView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    enum class State { scanning, start, preparing, empty, hits };
    State state() const;
    const std::optional<std::string>& selectedID() const { return selectedID_; }

protected:
    QWidget* build() override;

private:
    QWidget* hero();
    QWidget* emptyState();
    QWidget* hitsView();
    QWidget* summary();
    QWidget* section(const char* title, const std::vector<const corvand::PresetHit*>& hits,
                     const corvand::PresetHit* current);
    QWidget* detail(const corvand::PresetHit& hit);
    QWidget* nodeRow(const corvand::PresetHit& hit, const corvand::FileNode& node);
    // The add button of a node row in its look for `queued`.
    SymbolButton* addButton(const std::string& reason, const corvand::FileNode& node, bool queued);
    // Brings the staging controls up to date with the queue and the action token without building anything else.
    void refreshStaging();

    // A node row's add button, kept so a change of the queue updates that row alone.
    struct AddSlot {
        const corvand::FileNode* node;
        std::string reason;
        QPointer<QWidget> row;
        QPointer<SymbolButton> button;
        bool queued;
    };
    std::vector<AddSlot> addSlots_;
    QPointer<MacButton> addAll_;
    QPointer<QWidget> startScan_;
    bool stagingPending_ = false;

    std::optional<std::string> selectedID_;
    std::optional<std::string> shownRoot_; // the scanned folder the choice was made in
    ShellHooks menuHooks_;                 // what the "Other Location" menu needs of the shell
};

class CleanWorkspace : public QWidget {
public:
    CleanWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);

    Segmented* modePicker() const { return picker_; }
    // The content now shown: the junk workspace in the general mode, the developer view otherwise.
    JunkView* junkView() const { return junk_; }
    DeveloperCleanView* developerView() const { return developer_; }

private:
    void showMode();

    AppStore& store_;
    KitEnvironment& env_;
    QVBoxLayout* layout_;
    QWidget* heading_ = nullptr;
    QWidget* content_ = nullptr;
    Segmented* picker_ = nullptr;
    JunkView* junk_ = nullptr;
    DeveloperCleanView* developer_ = nullptr;
};

} // namespace vellumin
