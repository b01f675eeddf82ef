#pragma once
// The views that start a disk scan and show it running:
//   ScanLocationChoices — the segmented picker of what the next scan covers;
//   ScanStartCard       — the hero with the picker, the startup disk's free space and the one scan button;
//   ScanProgressView    — the hero shown while a scan runs, with the folder being read and "Stop Scan";
//   WelcomeView         — what Explore shows before any scan: the start card and recent locations, or the progress;
//   ExploreScanSidebar  — the 250-wide column beside the map: recent locations and the disk that holds the scan.
// Each reads the store whenever it is built and acts only through the store.

#include <functional>

#include "scan/StoreBoundView.h"
#include "viewmodel/AccessTypes.h"

class QAbstractButton;

namespace vellumin {

class FeatureHero;
class HeroButton;

// Three plain choices on a dark track; the selected one white on a faint white fill. It only changes the value it
// shows and tells `changed`; it never starts anything. Fixed colours: the same in both palettes.
class ScanLocationChoices : public QWidget {
public:
    ScanLocationChoices(KitEnvironment& env, ScanScope scope, std::function<void(ScanScope)> changed,
                        QWidget* parent = nullptr);
    ScanScope scope() const { return scope_; }
    void setScope(ScanScope scope);
    QAbstractButton* choice(ScanScope scope) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ScanScope scope_;
    std::vector<QAbstractButton*> choices_;
    std::function<void(ScanScope)> changed_;
};

class ScanStartCard : public StoreBoundView {
public:
    ScanStartCard(AppStore& store, KitEnvironment& env, QString title, QString detail, bool compact = false,
                  QWidget* parent = nullptr);
    // The card's own choice; it starts as the whole computer each time a card is made.
    ScanScope scope() const { return scope_; }
    void setScope(ScanScope scope);
    HeroButton* scanButton() const { return button_; }
    ScanLocationChoices* choices() const { return choices_; }
    FeatureHero* hero() const { return hero_; }
    // What the scan button does for the current scope.
    void start();

protected:
    QWidget* build() override;

private:
    QString title_, detail_;
    bool compact_;
    ScanScope scope_ = ScanScope::fullMac;
    HeroButton* button_ = nullptr;
    FeatureHero* hero_ = nullptr;
    ScanLocationChoices* choices_ = nullptr;
};

class ScanProgressView : public StoreBoundView {
public:
    ScanProgressView(AppStore& store, KitEnvironment& env, bool compact = false, QWidget* parent = nullptr);
    FeatureHero* hero() const { return hero_; }
    QString pathLine() const;
    QAbstractButton* stopButton() const { return stop_; }

protected:
    QWidget* build() override;

private:
    void showProgress();
    bool compact_;
    FeatureHero* hero_ = nullptr;
    class MonoLine* path_ = nullptr;
    QAbstractButton* stop_ = nullptr;
};

class WelcomeView : public StoreBoundView {
public:
    WelcomeView(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    // The recent rows shown (none while scanning or without recents).
    std::vector<QAbstractButton*> recentRows() const { return recentRows_; }
    ScanStartCard* startCard() const { return startCard_; }
    ScanProgressView* progressView() const { return progress_; }

protected:
    QWidget* build() override;

private:
    std::vector<QAbstractButton*> recentRows_;
    ScanStartCard* startCard_ = nullptr;
    ScanProgressView* progress_ = nullptr;
};

class ExploreScanSidebar : public StoreBoundView {
public:
    ExploreScanSidebar(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    std::vector<QAbstractButton*> recentButtons() const { return recentButtons_; }
    // The disk part's texts, for tests: the header name, the ring's percentage and the reclaimable note ("" none).
    QString diskName() const { return diskName_; }
    QString percentText() const { return percent_; }
    QString noteText() const { return note_; }

protected:
    QWidget* build() override;
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QAbstractButton*> recentButtons_;
    QString diskName_, percent_, note_;
};

} // namespace vellumin
