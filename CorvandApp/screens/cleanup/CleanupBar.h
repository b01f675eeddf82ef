#pragma once
// The slim bar the main window shows under the current workspace while the cleanup queue holds items: the tray
// symbol, how many items wait and how much space they hold, and "Review Cleanup", which opens the review sheet.
// It keeps nothing of its own: every text is read from the store when the queue changes.

#include <QWidget>

namespace vellumin {

class AppStore;
class KitEnvironment;
class KitText;
class MacButton;

class CleanupBar : public QWidget {
public:
    CleanupBar(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    KitText* titleText() const { return title_; }
    KitText* detailText() const { return detail_; }
    MacButton* reviewButton() const { return review_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppStore& store_;
    KitEnvironment& environment_;
    KitText* title_;
    KitText* detail_;
    MacButton* review_;
};

} // namespace vellumin
