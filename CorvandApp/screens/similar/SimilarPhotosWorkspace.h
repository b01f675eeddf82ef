#pragma once
// The Similar Photos workspace: start the search of the photo folders, follow and stop it, and pick, group by group,
// the versions to remove; the best photo of each group is marked. Nothing is picked for the user, and nothing is
// removed here: "Review in Cleanup…" stages the picks into the cleanup queue for review.

#include <map>
#include <utility>
#include <vector>

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "kit/Buttons.h"
#include "photos/SimilarPhoto.h"

class QVBoxLayout;

namespace vellumin {

class AppStore;
class KitEnvironment;
class KitText;
class MacButton; // kit/Buttons.h
class StatusOrb;
class WorkProgress;
class ThumbnailCache;

// One photo of a group: its thumbnail with the selection outline, check box and "Best" badge, its name and its size.
// A click toggles the photo's selection in the store.
class PhotoTile : public QAbstractButton {
public:
    static constexpr int kWidth = 150;

    PhotoTile(AppStore& store, KitEnvironment& env, ThumbnailCache& thumbnails, corvand::SimilarPhoto photo, bool best,
              QWidget* parent = nullptr);

    const corvand::SimilarPhoto& photo() const { return photo_; }
    bool best() const { return best_; }
    bool selectedForRemoval() const;
    // The photo lies in (or below) an item of the cleanup queue; the tile says so with an "In Cleanup" badge.
    bool queued() const { return queued_; }
    // Reads the selection and the queue again (accessibility value, outline, badge).
    void refresh();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    AppStore& store_;
    KitEnvironment& env_;
    ThumbnailCache& thumbnails_;
    corvand::SimilarPhoto photo_;
    bool best_;
    bool queued_ = false;
    QString key_;
};

class SimilarPhotosWorkspace : public QWidget {
public:
    enum class State { start, searching, results, nothingFound };

    SimilarPhotosWorkspace(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    SimilarPhotosWorkspace(AppStore& store, KitEnvironment& env, ThumbnailCache& thumbnails,
                           QWidget* parent = nullptr);

    State state() const { return state_; }
    // Parts of the current build (null when the state has none), for tests.
    QAbstractButton* startButton() const { return start_; }
    QAbstractButton* scanAgainButton() const { return scanAgain_; }
    QAbstractButton* reviewButton() const { return review_; }
    WorkProgress* progressPanel() const { return progress_; }
    KitText* selectionText() const { return selectionText_; }
    // The tiles made so far, in report order. Group cards are made as they scroll into view, so a long report has
    // tiles only for the groups in or near the visible part of the list.
    std::vector<PhotoTile*> tiles() const;
    // The cards made so far (the same laziness).
    size_t madeGroupCards() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    State wantedState() const;
    // Keeps the bottom of the screen (and with it the selection bar) above the window's notice banner while it shows.
    void followBanner();
    void keepClearOfBanner();
    void rebuild();
    void refreshProgress();
    void refreshSelection();
    QWidget* hero(QWidget* action);
    QWidget* results(const corvand::SimilarReport& report);
    QWidget* groupCard(size_t index, const corvand::SimilarGroup& group);

    AppStore& store_;
    KitEnvironment& env_;
    ThumbnailCache& thumbnails_;
    QVBoxLayout* layout_;
    State state_ = State::start;
    QPointer<QWidget> heading_, body_;
    QAbstractButton* start_ = nullptr;
    QAbstractButton* scanAgain_ = nullptr;
    MacButton* review_ = nullptr;
    WorkProgress* progress_ = nullptr;
    StatusOrb* orb_ = nullptr;
    KitText* selectionText_ = nullptr;
    QPointer<QWidget> groupList_;
    std::map<std::pair<size_t, size_t>, QPointer<PhotoTile>> tiles_; // (group, photo) → the tile, null once deleted
    QPointer<QWidget> banner_;                              // the window's notice banner, once found
};

} // namespace vellumin
