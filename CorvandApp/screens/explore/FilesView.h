#pragma once
// The table mode of the Explore workspace: the folder in focus in one of four scopes (its contents, the largest files
// and folders below it, the old and large files below it), sorted by the column the user picks, with a share bar
// behind every row, single and multiple picks, keyboard moves, CSV export and, for the old-and-large scope, staging
// every listed file.
//
// FileRowsModel is the table's model: it holds the rows as the node pointers sortedFiles returned (no copies of rows
// or their texts); every cell is worked out when the view asks for it, so only the rows on screen cost anything.
// FilesView loads its rows off the GUI thread: each change of the summary, scope, sort column or direction starts a
// sort on the view's worker, and a result is applied only when it is still the current key, so a late sort never
// replaces newer rows. A sort that could not run (no thread could start) says why in the caption and is asked for
// again the next time the table is shown or its key changes.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>
#include <QWidget>

#include "projection/Projection.h"
#include "screens/explore/ExploreModel.h"
#include "tree/FileNode.h"

class QGraphicsOpacityEffect;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QProgressBar;

namespace vellumin {

class AppStore;
class CsvExporter;
class EmptyState;
class KitEnvironment;
class KitText;
class MacButton;
class SerialWorker;
class Segmented;

class FileRowsModel : public QAbstractTableModel {
public:
    enum Column { name = 0, items, modified, size, add, columnCount_ };
    // Roles beyond Qt's: the node (FileNode*), the displayed size (qint64), the share of the largest row (double,
    // 0 … 1, or -1 when no bar is drawn), the parent's location text for the wider scopes.
    enum Role { NodeRole = Qt::UserRole + 1, BytesRole, ShareRole, LocationRole };

    // How a row's numbers are read: its displayed size and, for a folder, its file count. Defaults: the node's
    // allocated total and its `files`.
    struct Values {
        std::function<int64_t(const corvand::FileNode*)> size;
        std::function<int64_t(const corvand::FileNode*)> files;
    };

    explicit FileRowsModel(QObject* parent = nullptr);

    // Replaces the rows (the vector is moved in, never copied) and works out the largest displayed size.
    void setRows(std::vector<corvand::FileNode*> rows);
    const std::vector<corvand::FileNode*>& rows() const { return rows_; }
    void setValues(Values values);
    // The folder the location texts are relative to (nullptr: none shown); whether they are shown at all.
    void setLocationBase(const corvand::FileNode* focus, bool shown);
    int64_t largest() const { return largest_; }
    // Re-reads the displayed sizes (projection or size measure changed) without changing the order.
    void refreshValues();
    int rowOf(const corvand::FileNode* node) const;

    // Sorts the rows in place by a column title ("Name", "Items", "Modified", "Size") as sortedFiles orders them;
    // the keys are computed once per sort. `projection` may be null.
    void sortBy(const std::string& column, bool ascending, const corvand::Projection* projection);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Qt's sort entry point: the column's title, the view's order, no projection.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    static const char* columnTitle(int column);

private:
    std::vector<corvand::FileNode*> rows_;
    Values values_;
    const corvand::FileNode* locationBase_ = nullptr;
    bool showLocation_ = false;
    int64_t largest_ = 1;
};

// The table itself: keyboard moves and clicks go to the store.
class FilesTable : public QTableView {
public:
    FilesTable(AppStore& store, KitEnvironment& env, QWidget* parent = nullptr);
    FileRowsModel* rowsModel() const { return model_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // A shorter table (a notice or the cleanup bar came below the screen) keeps its rows where they are; only the
    // picked row, when it showed whole and now does not, is brought back wholly into view, and only while the pointer
    // is not over the rows (there, moving them would put another row under it).
    void resizeEvent(QResizeEvent* event) override;

private:
    // Whether `at` (viewport coordinates) lies on the "Go inside" chevron of a folder's name cell.
    bool overChevron(const QModelIndex& index, QPointF at) const;

    AppStore& store_;
    FileRowsModel* model_;
    // The last left press went to a row button (the chevron or "+"): the double click that follows belongs to that
    // button, not to the row, even when the rows changed under the pointer in between.
    bool pressOnButton_ = false;
};

class FilesView : public QWidget {
public:
    // `exporter` runs "Export CSV"; it must outlive the view.
    FilesView(AppStore& store, KitEnvironment& env, CsvExporter& exporter, QWidget* parent = nullptr);
    ~FilesView() override;

    FilesScope scope() const { return scope_; }
    void setScope(FilesScope scope);
    // The current key: summary revision | scope | sort column | direction.
    std::string key() const;
    bool ready() const;
    QString caption() const;
    KitText* captionLabel() const { return caption_; }

    FilesTable* table() const { return table_; }
    Segmented* scopePicker() const { return scopes_; }
    MacButton* addAllButton() const { return addAll_; }
    QToolButton* exportButton() const { return export_; }
    EmptyState* emptyState() const { return empty_; }
    // Which content shows: 0 spinner, 1 empty state, 2 list.
    int contentIndex() const;
    // Whether the caption and the buttons share the scope picker's line (else they have a line of their own below).
    bool captionBesideScopes() const;

    // Why the current key's sort could not run, or none.
    const std::optional<std::string>& sortFailure() const { return sortFailure_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void arrangeBar();
    const std::vector<corvand::FileNode*>& source() const;
    void reload();
    void refresh();
    void fitRowHeights();

    AppStore& store_;
    KitEnvironment& env_;
    CsvExporter& exporter_;
    FilesScope scope_ = FilesScope::here;
    std::optional<std::string> loadedKey_;
    std::string requestedKey_;
    std::optional<std::string> sortFailure_;
    QHBoxLayout* barTop_;
    QHBoxLayout* barBottom_;
    QWidget* tail_; // the caption and the buttons
    Segmented* scopes_;
    KitText* caption_;
    MacButton* addAll_;
    QToolButton* export_;
    QStackedWidget* content_;
    QProgressBar* spinner_;
    EmptyState* empty_;
    FilesTable* table_;
    QGraphicsOpacityEffect* fade_;
    std::unique_ptr<SerialWorker> sorter_;
};

} // namespace vellumin
