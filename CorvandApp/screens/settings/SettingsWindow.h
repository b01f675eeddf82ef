#pragma once
// The Settings window (540 × 460): tabs General (menu-bar item, low-space alerts, software updates, measurement),
// Access (full file access, the system cleanup helper) and About (version, saved data, interrupted cleanups). Every
// control reads or writes a published member of the store, whose observers save the preferences; the window keeps
// nothing itself. The application opens one for the life of the process (Ctrl+, and the menu's Settings command);
// Escape and Ctrl+W close it.

#include <string>
#include <utility>
#include <vector>

#include "cleanup/JournalFolder.h"
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QTabWidget;

namespace vellumin {

class AppStore;
class KitEnvironment;
class UpdateController;
class UpdateSettingsSection;
class ScanAccessSetup;

class SettingsWindow : public QWidget {
public:
    SettingsWindow(AppStore& store, KitEnvironment& env, UpdateController& updates, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    QCheckBox* menuBarToggle() const { return menuBar_; }
    QCheckBox* spaceAlertsToggle() const { return spaceAlerts_; }
    QComboBox* sizesPicker() const { return sizes_; }
    QCheckBox* labelsToggle() const { return labels_; }
    UpdateSettingsSection* updatesSection() const { return updates_; }
    ScanAccessSetup* accessSetup() const { return access_; }
    QWidget* interruptedCleanupSection() const { return interrupted_; }
    QPushButton* markReviewedButton() const { return markReviewed_; }
    QPushButton* showItemsButton() const { return showItems_; }
    // The system cleanup section: the helper's status sentence and its Turn On / Turn Off / Check Again buttons.
    QLabel* helperSentence() const { return helperSentence_; }
    QPushButton* helperTurnOn() const { return helperOn_; }
    QPushButton* helperTurnOff() const { return helperOff_; }
    QPushButton* helperCheckAgain() const { return helperCheck_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* generalTab(UpdateController& updates);
    QWidget* accessTab();
    QWidget* aboutTab();
    void refresh();
    void refreshRecoveryRecords();
    void showRecordItems();
    void showRecordCounts();
    QWidget* helperSection();
    void refreshHelper();

    AppStore& store_;
    KitEnvironment& env_;
    QTabWidget* tabs_;
    QCheckBox* menuBar_ = nullptr;
    QCheckBox* spaceAlerts_ = nullptr;
    QComboBox* sizes_ = nullptr;
    QCheckBox* labels_ = nullptr;
    UpdateSettingsSection* updates_ = nullptr;
    ScanAccessSetup* access_ = nullptr;
    QWidget* interrupted_ = nullptr;
    QVBoxLayout* recoveryHost_ = nullptr;
    QLabel* interruptedSentence_ = nullptr;
    QLabel* recordCounts_ = nullptr;
    QPushButton* markReviewed_ = nullptr;
    QPushButton* showItems_ = nullptr;
    // What each listed record says, read off the GUI thread whenever the list changes.
    struct RecordDetail {
        std::string record;
        corvand::JournalSummary summary;
        std::vector<std::pair<std::string, std::string>> items; // item path, state in words
    };
    std::vector<RecordDetail> recordDetails_;
    int recordReads_ = 0; // the newest read; an older one that ends later is dropped
    QLabel* helperSentence_ = nullptr;
    QPushButton* helperOn_ = nullptr;
    QPushButton* helperOff_ = nullptr;
    QPushButton* helperCheck_ = nullptr;
    QWidget* accessPage_ = nullptr;
};

} // namespace vellumin
