#pragma once
// The review sheet of the cleanup queue, shown window-modal on the main window while the store's queueExpanded is
// true. It lists every queued item (icon, name, shortened path, reason, cloud warnings, size) with a button to show
// it in the file manager and one to drop it from the queue, sums the queue up, and starts the removal with
// "Move to Trash…" (the store's confirmCleanup). Tab goes through the sheet as it reads: Done, the notice's close
// button, each row's two buttons row by row, "Remove All", "Move to Trash…". While an action token is held the sheet
// is frozen: Escape and "Done" do nothing, the list and the action row are disabled and the confirm button reads
// "Moving…". The store's banner is shown inside the sheet (the shell hides its own while the sheet is up), in a
// NoticeSlot under the heading that keeps its height whether or not there is a notice, so no row moves when one comes
// or goes.
//
// Everything shown is read from the store when one of the fields it shows changes; texts are plain text, so a file
// name never renders as markup.

#include <optional>
#include <string>
#include <vector>

#include <QDialog>
#include <QIcon>

#include "viewmodel/QueueItem.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vellumin {

class AppStore;
class EmptyState;
class KitEnvironment;
class KitText;
class MacButton;
class NoticeBanner;

class CleanupReview : public QDialog {
public:
    CleanupReview(AppStore& store, KitEnvironment& environment, QWidget* parent = nullptr);

    MacButton* doneButton() const { return done_; }
    MacButton* removeAllButton() const { return removeAll_; }
    MacButton* moveButton() const { return move_; }
    NoticeBanner* banner() const { return banner_; }
    EmptyState* emptyState() const { return empty_; }
    QWidget* itemsPanel() const { return items_; }
    QScrollArea* list() const { return list_; }
    KitText* countText() const { return count_; }
    KitText* bytesText() const { return bytes_; }
    // The row widgets, in queue order.
    QList<QWidget*> rows() const;

    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    void orderTabStops();
    QWidget* makeRow(const QueueItem& item);

    AppStore& store_;
    KitEnvironment& environment_;
    MacButton* done_;
    NoticeBanner* banner_;
    EmptyState* empty_;
    QWidget* items_;
    KitText* count_;
    KitText* bytes_;
    QScrollArea* list_;
    QWidget* rowsBox_ = nullptr;
    // The rows on screen, in queue order, with the item each shows.
    struct ShownRow {
        QueueItem item;
        QWidget* row;
        QWidget* divider;
    };
    std::vector<ShownRow> shown_;
    QWidget* actions_;
    MacButton* removeAll_;
    MacButton* move_;
};

// The icon of a file or folder at `path` by its MIME type (by name only, the contents are not read), from the icon
// theme, cached per type; a tinted document or folder symbol when the theme has none. `folder` is what the caller
// knows of the item; when it does not know, the item is asked within the file-system limit (kFileSystemAnswerLimit),
// and one that does not answer gets the document's icon.
QIcon cleanupItemIcon(KitEnvironment& environment, const std::string& path, std::optional<bool> folder);

} // namespace vellumin
