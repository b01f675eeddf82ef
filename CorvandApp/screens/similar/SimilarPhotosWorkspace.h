#pragma once
// The Similar Photos workspace: start the search of the photo folders, follow and stop it, and pick, group by group,
// the versions to remove; the best photo of each group is marked. Nothing is picked for the user, and nothing is
// removed here: "Review in Cleanup…" stages the picks into the cleanup queue for review.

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
    // Reads the selection again (accessibility value, outline).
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
    const std::vector<PhotoTile*>& tiles() const { return tiles_; }

private:
    State wantedState() const;
    void rebuild();
    void refreshProgress();
    void refreshSelection();
    QWidget* hero(QWidget* action);
    QWidget* results(const corvand::SimilarReport& report);
    QWidget* groupCard(const corvand::SimilarGroup& group);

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
    std::vector<PhotoTile*> tiles_;
};

} // namespace vellumin
