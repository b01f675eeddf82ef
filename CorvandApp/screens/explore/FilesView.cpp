/*
 * Shows the focused folder's rows as a sorted, paintable table with a bar of controls above it.
 * FilesView takes the rows of the chosen scope from the store's summary, has a worker sort them,
 * and hands the result to FileRowsModel, which RowDelegate reads cell by cell through its roles.
 * Presses and keys in FilesTable change only the store; its announcements then bring about the
 * reload, the new numbers or the repaint. A string key of revision, scope, column and direction
 * decides whether a sort is needed and whether a finished one still counts.
 */
#include "screens/explore/FilesView.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QResizeEvent>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "common/Format.h"
#include "concurrency/GuiHop.h"
#include "concurrency/SerialWorker.h"
#include "filelists/FileLists.h"
#include "kit/Buttons.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/PageStack.h"
#include "kit/PaintKit.h"
#include "kit/TextHelpers.h"
#include "screens/explore/CsvExport.h"
#include "screens/explore/ExploreWidgets.h"
#include "kit/store/NodeContext.h"
#include "viewmodel/AppStore.h"
#include "kit/ShownName.h"

namespace vellumin {

using namespace corvand;

namespace {

// Shared by contentRect, which painting and hit testing both use, and by cellWidth, so a change
// here moves the cells and their contents together.
constexpr int kInset = 16;   // left and right inset of the header and the rows
constexpr int kGap = 8;      // space between cells
constexpr int kItemsWidth = 60, kModifiedWidth = 92, kSizeWidth = 84, kAddWidth = 22;
// Width of the chevron's zone at the right end of a folder's name cell. The delegate centres the
// symbol in it and overChevron tests presses against it, so the two must keep using the same
// value.
constexpr double kChevronWidth = 16;

// Fixed width of a column, its leading gap included: 68 for items, 100 for modified, 92 for size,
// and 46 for add, which also carries the row's right inset. The name column gives 0 because the
// header stretches it over what is left.
int cellWidth(int column) {
    switch (column) {
    case FileRowsModel::items: return kItemsWidth + kGap;
    case FileRowsModel::modified: return kModifiedWidth + kGap;
    case FileRowsModel::size: return kSizeWidth + kGap;
    case FileRowsModel::add: return kAddWidth + kGap + kInset;
    default: return 0;
    }
}

// The part of a cell its content takes: the name cell starts after the left inset, the add cell ends before the right
// inset, the others start after the gap.
QRectF contentRect(int column, const QRect& cell) {
    // The name cell keeps no gap at its right, since the next cell starts with one of its own. An
    // items cell 68 wide thus leaves 60 for its text.
    switch (column) {
    case FileRowsModel::name: return QRectF(cell).adjusted(kInset, 0, 0, 0);
    case FileRowsModel::add: return QRectF(cell).adjusted(kGap, 0, -kInset, 0);
    default: return QRectF(cell).adjusted(kGap, 0, 0, 0);
    }
}

// Compares node pointers, not paths, and searches the picks from the front, once for each painted
// cell.
bool isPicked(const AppStore& store, const FileNode* node) {
    return std::find(store.picks->begin(), store.picks->end(), node) != store.picks->end();
}

// Paints every cell of a row: the share bar and the picked background behind it (each cell its own slice of the
// row-wide bar), the divider under it, then the cell's content.
class RowDelegate : public QStyledItemDelegate {
public:
    // The view becomes the delegate's parent and so owns it; it is also kept to ask for the
    // viewport's width, which a single cell's option does not tell.
    RowDelegate(AppStore& store, KitEnvironment& env, QTableView* view)
        : QStyledItemDelegate(view), store_(store), env_(env), view_(view) {}

    // Runs once per cell, so whatever spans the row is drawn as this cell's part of it. The order
    // matters: picked background, share bar, divider, then content, each over the one before. A
    // cell without a node returns before the painter is saved, which keeps save and restore
    // paired.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto* node = static_cast<const FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
        if (!node) return;
        const Theme theme = env_.theme();
        const QRect cell = option.rect;
        const bool picked = isPicked(store_, node);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (picked) painter->fillRect(cell, theme.raised);
        const QColor tint = Theme::category(node->dominantKind());
        const double share = index.data(FileRowsModel::ShareRole).toDouble();
        // A negative share means there is no scale to measure against, so no bar is drawn; a share
        // of 0 still gets the 2 point minimum.
        if (share >= 0) {
            const double rowWidth = view_->viewport()->width();
            const double bar = std::max(2.0, share * rowWidth);
            // The bar is laid out in viewport coordinates and cut to this cell. In a viewport 800
            // wide the name cell takes 494; a share of 0.75 makes a bar of 600, which fills the
            // name and items cells (up to 562) and the first 38 points of the modified cell, and
            // the later cells get an empty slice.
            const QRectF slice = QRectF(0, cell.top(), bar, cell.height()).intersected(QRectF(cell));
            if (!slice.isEmpty()) {
                QColor fill = tint;
                fill.setAlphaF(picked ? 0.3f : 0.16f);
                painter->fillRect(slice, fill);
            }
        }
        QColor line = theme.border;
        line.setAlphaF(line.alphaF() * 0.3f);
        painter->fillRect(QRectF(cell.left(), cell.bottom(), cell.width(), 1), line);

        const QRectF area = contentRect(index.column(), cell);
        const QFont regular = interfaceFont(12);
        switch (index.column()) {
        case FileRowsModel::name: {
            paintSymbol(*painter, env_.assets(), qs(symbol(node->kind())), QPointF(area.left() + 9, area.center().y()),
                        12, tint);
            double right = area.right();
            // Folders give up the chevron's zone and a gap at the right before the name is
            // measured, so a long name is shortened instead of running under the chevron.
            if (node->isDirectory()) {
                paintSymbol(*painter, env_.assets(), "chevron.right",
                            QPointF(right - kChevronWidth / 2, area.center().y()), 10, theme.muted);
                right -= kChevronWidth + kGap;
            }
            // The symbol has a box 18 wide, centred at 9, followed by a gap. In a name cell 494
            // wide the text starts at 42 and is 452 wide for a file, 428 for a folder. The lower
            // bound of 0 keeps a very narrow cell from giving a negative width.
            const QRectF text(area.left() + 18 + kGap, area.top(), std::max(0.0, right - area.left() - 18 - kGap),
                              area.height());
            const QString location = index.data(FileRowsModel::LocationRole).toString();
            painter->setFont(regular);
            painter->setPen(theme.ink);
            const QFontMetricsF metrics(regular);
            // Cut in the middle, so both the start of a long name and its ending, with the
            // extension, stay readable.
            const QString name = metrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width());
            if (location.isEmpty()) {
                painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, name);
            } else {
                const QFont small = interfaceFont(10);
                const QFontMetricsF smallMetrics(small);
                // Name and location are centred as one block, 2 points apart. fitRowHeights allows
                // for the same fonts and the same 2 points, so a change to either has to be made
                // in both places.
                const double total = metrics.height() + 2 + smallMetrics.height();
                const double top = text.center().y() - total / 2;
                painter->drawText(QRectF(text.left(), top, text.width(), metrics.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter, name);
                painter->setFont(small);
                painter->setPen(theme.muted);
                // The location loses its start when it is too long, which keeps the folders
                // nearest to the row in view.
                painter->drawText(QRectF(text.left(), top + metrics.height() + 2, text.width(), smallMetrics.height()),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  smallMetrics.elidedText(location, Qt::ElideLeft, text.width()));
            }
            break;
        }
        case FileRowsModel::items:
        case FileRowsModel::modified:
        case FileRowsModel::size: {
            const bool strong = index.column() == FileRowsModel::size;
            const QFont font = interfaceFont(12, strong ? FontWeight::semibold : FontWeight::regular);
            painter->setFont(font);
            painter->setPen(strong ? theme.ink : theme.muted);
            const QString text = QFontMetricsF(font).elidedText(index.data().toString(), Qt::ElideRight, area.width());
            // The text is set flush right using the tabular width, the same measure it is drawn
            // with, so digits line up from row to row.
            const double width = tabularTextWidth(text, font);
            // Text is drawn from its baseline, so the middle of the font's box is put on the
            // middle of the cell. With an ascent of 12 and a descent of 4 the baseline lies 4
            // below the centre and the box reaches 8 to either side.
            const double baseline = area.center().y() + (QFontMetricsF(font).ascent() - QFontMetricsF(font).descent()) / 2;
            drawTabularText(*painter, QPointF(area.right() - width, baseline), text, font);
            break;
        }
        case FileRowsModel::add:
            paintSymbol(*painter, env_.assets(), "plus.circle", area.center(), 13, theme.muted);
            break;
        default: break;
        }
        painter->restore();
    }

private:
    AppStore& store_;
    KitEnvironment& env_;
    QTableView* view_;
};

// The column header: `raised` at 0.5, titles in 11 semibold, the chevron of the sort direction on the sorted column.
class SortHeader : public QHeaderView {
public:
    SortHeader(AppStore& store, KitEnvironment& env, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), store_(store), env_(env) {
        // The clicks this switches on arrive as sectionClicked, which FilesTable turns into a new
        // sort in the store.
        setSectionsClickable(true);
        setHighlightSections(false);
        setFixedHeight(30);
    }

protected:
    // Lays the fill under the whole header first, then lets the base class call paintSection for
    // each section. The local painter has to end before that, because the base class opens its own
    // on the same viewport and only one may be active at a time.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(viewport());
        QColor fill = env_.theme().raised;
        fill.setAlphaF(0.5f);
        painter.fillRect(viewport()->rect(), fill);
        painter.end();
        QHeaderView::paintEvent(event);
    }

    // Draws the title itself and does not call the base class, so the style's own section frame
    // and sort arrow never appear. The add column has an empty title and is left as bare fill.
    void paintSection(QPainter* painter, const QRect& rect, int section) const override {
        const char* title = FileRowsModel::columnTitle(section);
        if (!*title) return;
        const Theme theme = env_.theme();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QFont font = interfaceFont(11, FontWeight::semibold);
        painter->setFont(font);
        painter->setPen(theme.ink);
        const QRectF area = contentRect(section, rect);
        // The store names the sorted column by its title, so the text on screen is also the key
        // compared here.
        const bool sorted = *store_.tableSort == title;
        const double chevron = sorted ? symbolSide(8) + 4 : 0;
        const double textWidth = QFontMetricsF(font).horizontalAdvance(title);
        const bool trailing = section != FileRowsModel::name;
        // Titles of the right-aligned columns move left by the chevron's room when sorted, so that
        // title and chevron together end where the numbers below them end. The name title stays at
        // the left and its chevron follows it.
        const double x = trailing ? area.right() - chevron - textWidth : area.left();
        // One point more than measured keeps rounding from clipping the last letter.
        painter->drawText(QRectF(x, area.top(), textWidth + 1, area.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
        if (sorted)
            paintSymbol(*painter, env_.assets(), *store_.tableAscending ? "chevron.up" : "chevron.down",
                        QPointF(x + textWidth + 4 + symbolSide(8) / 2, area.center().y()), 8, theme.ink);
        painter->restore();
    }

private:
    AppStore& store_;
    KitEnvironment& env_;
};

} // namespace

// ---- FileRowsModel

FileRowsModel::FileRowsModel(QObject* parent) : QAbstractTableModel(parent) {
    // Starting values straight from the node, so the model can be used before setValues; FilesView
    // replaces both with readings that go through the store.
    values_.size = [](const FileNode* n) { return n->allocated(); };
    values_.files = [](const FileNode* n) { return n->files(); };
}

// These titles serve as header text, as the store's sort column and as the column name given to
// sortedFiles. Changing one changes the sort key too. An empty title marks a column that cannot be
// sorted, and callers test for it.
const char* FileRowsModel::columnTitle(int column) {
    switch (column) {
    case name: return "Name";
    case items: return "Items";
    case modified: return "Modified";
    case size: return "Size";
    default: return "";
    }
}

// Both functions must be set: they are called without a check, for each row, as soon as the values
// are refreshed here.
void FileRowsModel::setValues(Values values) {
    values_ = std::move(values);
    refreshValues();
}

// Sets the folder that locations are told from and whether they are told at all. Only the name
// column is announced as changed, as it alone draws the location. Row heights do not follow by
// themselves; the caller runs fitRowHeights after it.
void FileRowsModel::setLocationBase(const FileNode* focus, bool shown) {
    locationBase_ = focus;
    showLocation_ = shown;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
}

// Replaces all rows and finds the largest size, which is the full length of the share bars, before
// the reset ends, so views that read the model again already get the new scale. The rows are bare
// pointers: the model neither owns the nodes nor keeps them alive.
void FileRowsModel::setRows(std::vector<FileNode*> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    int64_t most = 0;
    for (const FileNode* node : rows_) most = std::max(most, values_.size(node));
    // With no rows the scale is 1; with rows that are all empty it is 0, which ShareRole reports
    // as no bar.
    largest_ = rows_.empty() ? 1 : most;
    endResetModel();
}

// For when sizes or counts read differently while the rows stay the same. The bar scale is worked
// out again and every cell is announced, but the order is left alone.
void FileRowsModel::refreshValues() {
    int64_t most = 0;
    for (const FileNode* node : rows_) most = std::max(most, values_.size(node));
    largest_ = rows_.empty() ? 1 : most;
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount_ - 1));
}

// Gives the first match or -1. Callers pass the store's selection straight in, so a selection that
// is null or not in this list also ends up as -1.
int FileRowsModel::rowOf(const FileNode* node) const {
    const auto it = std::find(rows_.begin(), rows_.end(), node);
    return it == rows_.end() ? -1 : static_cast<int>(it - rows_.begin());
}

// Sorts the present rows in place and at once, on the calling thread. The bar scale needs no new
// calculation, since it does not depend on the order.
void FileRowsModel::sortBy(const std::string& column, bool ascending, const Projection* projection) {
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    rows_ = sortedFiles(rows_, column, ascending, projection);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Qt's own entry point for sorting. It passes no projection, and does nothing for the column
// without a title.
void FileRowsModel::sort(int column, Qt::SortOrder order) {
    const char* title = columnTitle(column);
    if (!*title) return;
    sortBy(title, order == Qt::AscendingOrder, nullptr);
}

// A valid parent gets 0 rows, as a table's items have no children.
int FileRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant FileRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
    FileNode* node = rows_[static_cast<size_t>(index.row())];
    switch (role) {
    // Travels as an untyped pointer; the delegate and the table cast it back to a FileNode, so no
    // other type may be put under this role.
    case NodeRole: return QVariant::fromValue(static_cast<void*>(node));
    case BytesRole: return QVariant::fromValue<qint64>(values_.size(node));
    case ShareRole: {
        // A scale below 1 would mean dividing by zero, so -1 tells the delegate to draw no bar.
        // Otherwise rows of 600 and 300 give 1.0 and 0.5.
        if (largest_ < 1) return -1.0;
        return static_cast<double>(values_.size(node)) / static_cast<double>(largest_);
    }
    case LocationRole: {
        const FileNode* parent = node->parent();
        // An empty location makes a one-line row, both in painting and in fitRowHeights. Items
        // lying directly in the base folder get none, as it would say nothing new.
        if (!showLocation_ || !locationBase_ || !parent || parent == locationBase_) return QString();
        const std::string parentPath = parent->path();
        // The closing slash keeps a sibling with the same beginning from matching. With base /a/b,
        // a parent /a/b/c/d is shown as c/d, while /a/bc/d falls through to the abbreviated full
        // path.
        const std::string prefix = locationBase_->path() + "/";
        if (parentPath.starts_with(prefix)) return shownName(std::string_view(parentPath).substr(prefix.size()));
        return shownName(abbreviatedPath(parentPath));
    }
    case Qt::AccessibleTextRole:
    case Qt::DisplayRole:
        switch (index.column()) {
        case name: return qs(visibleText(node->name()));
        // Files have no item count and show a dash instead of a number.
        case items: return node->isDirectory() ? QString::fromStdString(formatInteger(values_.files(node))) : QStringLiteral("\u2014");
        case modified: return QString::fromStdString(relativeDate(node->modified()));
        case size: return QString::fromStdString(formatBytes(values_.size(node)));
        default: return {};
        }
    case Qt::ToolTipRole:
        // The name cell's "Go inside" help belongs to its chevron only: FilesTable shows it over that part.
        if (index.column() == add) return qs("Add " + visibleText(node->name()) + " to cleanup");
        return {};
    default: return {};
    }
}

QVariant FileRowsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromLatin1(columnTitle(section));
}

// ---- FilesTable

FilesTable::FilesTable(AppStore& store, KitEnvironment& env, QWidget* parent)
    : QTableView(parent), store_(store), model_(new FileRowsModel(this)) {
    // The model has to be in place before the header's sections are given their resize modes
    // below, because the sections come from its columns.
    setModel(model_);
    setHorizontalHeader(new SortHeader(store, env, this));
    setItemDelegate(new RowDelegate(store, env, this));
    // Qt's own selection stays off: what is selected or picked lives in the store, and the
    // delegate paints it from there.
    setSelectionMode(QAbstractItemView::NoSelection);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAutoFillBackground(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(FileRowsModel::name, QHeaderView::Stretch);
    // Relies on the name column coming first and items directly after it: name stretches, and each
    // later column gets its fixed width.
    for (int column = FileRowsModel::items; column < FileRowsModel::columnCount_; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, cellWidth(column));
    }
    connect(header, &QHeaderView::sectionClicked, this, [this](int section) {
        const char* title = FileRowsModel::columnTitle(section);
        if (!*title) return;
        // headerPress works out the next column and direction from the present pair and the
        // pressed title. Column and direction are stored one after the other; should a sort start
        // in between, its key no longer matches when it ends and its result is dropped.
        const auto [sort, ascending] = headerPress(*store_.tableSort, *store_.tableAscending, title);
        if (sort != *store_.tableSort) store_.tableSort.set(sort);
        store_.tableAscending.set(ascending);
    });
}

// Keys handled here return without reaching QTableView, which would otherwise move its own current
// cell. Moving, opening and going up all work through the store's selection and focus, so the
// table keeps no cursor of its own.
void FilesTable::keyPressEvent(QKeyEvent* event) {
    const auto& rows = model_->rows();
    FileNode* selected = *store_.selection;
    if (event->matches(QKeySequence::SelectAll)) {
        // Every row is picked; the selected one stays selected.
        if (rows.empty()) return;
        store_.picks.set(rows);
        if (model_->rowOf(selected) < 0) store_.selection.set(rows.front());
        return;
    }
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (rows.empty()) return;
        // A selection that is missing or not in this list counts as -1, and arrowTarget picks the
        // row to go to from there.
        const int at = selected ? model_->rowOf(selected) : -1;
        const int target = arrowTarget(event->key() == Qt::Key_Up ? ArrowKey::up : ArrowKey::down, at,
                                       static_cast<int>(rows.size()));
        store_.selection.set(rows[static_cast<size_t>(target)]);
        scrollTo(model_->index(target, 0));
        return;
    }
    case Qt::Key_Left:
        if (rows.empty()) return;
        // At the top folder there is no parent, and the key does nothing.
        if (*store_.focus && (*store_.focus)->parent()) store_.drill((*store_.focus)->parent());
        return;
    case Qt::Key_Right:
        if (rows.empty()) return;
        if (selected) store_.drill(selected);
        return;
    case Qt::Key_Space:
        if (selected) store_.preview(selected->path());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected) store_.drill(selected);
        return;
    // As in the map: Escape first drops the selection, then goes up; Backspace goes up at once. Unlike the left
    // arrow, both work in an empty folder, where going back is all there is to do.
    case Qt::Key_Escape:
        if (selected) store_.selection.set(nullptr);
        else if (*store_.focus && (*store_.focus)->parent()) store_.drill((*store_.focus)->parent());
        return;
    case Qt::Key_Backspace:
        if (*store_.focus && (*store_.focus)->parent()) store_.drill((*store_.focus)->parent());
        return;
    default: QTableView::keyPressEvent(event);
    }
}

// Tells whether a point lies on the chevron of a folder's name cell. It measures from the same
// contentRect the delegate paints with: for a cell ending at x 494 the zone starts at 478. Files
// draw no chevron and so never match.
bool FilesTable::overChevron(const QModelIndex& index, QPointF at) const {
    if (!index.isValid() || index.column() != FileRowsModel::name) return false;
    const auto* node = static_cast<const FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
    if (!node || !node->isDirectory()) return false;
    return at.x() >= contentRect(FileRowsModel::name, visualRect(index)).right() - kChevronWidth;
}

// Answers the help request itself only over a chevron. Elsewhere the base class asks the model's
// tooltip role, which has text for the add column alone.
bool FilesTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (overChevron(index, help->pos())) {
            const auto* node = static_cast<const FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
            QToolTip::showText(help->globalPos(), QStringLiteral("Go inside ") + qs(visibleText(node->name())), viewport(),
                               visualRect(index));
            return true;
        }
    }
    return QTableView::viewportEvent(event);
}

void FilesTable::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // Keeps the selected row whole when the table gets shorter. With the pointer over the rows
    // nothing scrolls, so a row does not slide away from under it.
    const int row = model_->rowOf(*store_.selection);
    if (row < 0 || viewport()->underMouse()) return;
    const int shrunk = event->oldSize().height() - event->size().height();
    // The old height is negative at the first resize, when there is no earlier view to preserve.
    if (shrunk <= 0 || event->oldSize().height() < 0) return;
    const int top = rowViewportPosition(row);
    const int bottom = top + rowHeight(row);
    // Only a row that was whole before is brought back; one the user had already scrolled partly
    // out stays there. If the height falls from 400 to 340, a row from 350 to 386 was whole (386
    // is within 340 + 60) and now is not, so the table scrolls just far enough.
    const bool wasWhole = top >= 0 && bottom <= viewport()->height() + shrunk;
    const bool isWhole = top >= 0 && bottom <= viewport()->height();
    if (wasWhole && !isWhole) scrollTo(model_->index(row, 0), QAbstractItemView::EnsureVisible);
}

// Acts on the press, not the release, and does not call the base class. The chevron and the add
// cell are tested first, so using them leaves picks and selection untouched here; only then does
// the press count as picking the row.
void FilesTable::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QModelIndex index = indexAt(event->position().toPoint());
    // Cleared at each left press, even one beside the rows, so the mark speaks for the latest
    // press only.
    if (event->button() == Qt::LeftButton) pressOnButton_ = false;
    if (!index.isValid() || event->button() != Qt::LeftButton) return;
    auto* node = static_cast<FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>());
    if (!node) return;
    if (overChevron(index, event->position())) {
        // Set before drilling, because going inside can put other rows under the pointer by the
        // time the double click arrives; a test of the position alone would then miss it.
        pressOnButton_ = true;
        store_.drill(node);
        return;
    }
    if (index.column() == FileRowsModel::add) {
        pressOnButton_ = true;
        store_.stage(*node, kStageReason);
        return;
    }
    // A shift press without a selected row in this list has no start for a range and is handled as
    // an ordinary pick.
    const int anchor = model_->rowOf(*store_.selection);
    if (event->modifiers().testFlag(Qt::ShiftModifier) && anchor >= 0) {
        // The rows from the selected one to the clicked one, in the table's order.
        const auto& rows = model_->rows();
        const auto first = static_cast<size_t>(std::min(anchor, index.row()));
        const auto last = static_cast<size_t>(std::max(anchor, index.row()));
        // The end is exclusive, hence last + 1. With row 2 selected, a shift press on row 5 picks
        // rows 2 to 5; row 5 then becomes the selection, so the next range starts from there.
        store_.picks.set(std::vector<FileNode*>(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                                rows.begin() + static_cast<std::ptrdiff_t>(last + 1)));
        store_.selection.set(node);
        return;
    }
    store_.pick(node, event->modifiers().testFlag(Qt::ControlModifier));
}

// The menu is for the row under the pointer, whether or not it is picked, and the selection is not
// changed here. exec waits until the menu closes, so the menu can live on the stack.
void FilesTable::contextMenuEvent(QContextMenuEvent* event) {
    const QModelIndex index = indexAt(event->pos());
    auto* node = index.isValid() ? static_cast<FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>()) : nullptr;
    if (!node) return;
    QMenu menu(this);
    addNodeContextItems(menu, store_, *node,
                        [this](FileNode& target, const std::string& reason) { store_.stage(target, reason); });
    menu.exec(event->globalPos());
}

// Qt sends this in place of a second press, so pressOnButton_ still tells what the first press
// did.
void FilesTable::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || event->button() != Qt::LeftButton) return;
    // The second click of a double click on the chevron or "+" is that button's: the first click already went one
    // level in or staged the row, so the row does not drill as well.
    if (pressOnButton_ || overChevron(index, event->position()) || index.column() == FileRowsModel::add) return;
    // Drills the row now under the pointer, whatever its kind.
    if (auto* node = static_cast<FileNode*>(index.data(FileRowsModel::NodeRole).value<void*>())) store_.drill(node);
}

// ---- FilesView

FilesView::FilesView(AppStore& store, KitEnvironment& env, CsvExporter& exporter, QWidget* parent)
    : QWidget(parent), store_(store), env_(env), exporter_(exporter), sorter_(std::make_unique<SerialWorker>()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The bar: the scope picker, then the caption and the buttons on the same line where all of it fits with the
    // caption on one line, else on a second line of their own (arrangeBar), so the picker never shortens its titles
    // and the caption never breaks into a column of single words.
    auto* bar = new QWidget(this);
    auto* lines = new QVBoxLayout(bar);
    lines->setContentsMargins(16, 12, 16, 12);
    lines->setSpacing(10);
    barTop_ = new QHBoxLayout;
    barTop_->setSpacing(12);
    barBottom_ = new QHBoxLayout;
    barBottom_->setSpacing(12);
    lines->addLayout(barTop_);
    lines->addLayout(barBottom_);
    QStringList titles;
    // Titles go in the order of kFilesScopes, since the picker reports an index that is turned
    // back into a scope through the same array.
    for (FilesScope scope : kFilesScopes) titles << QString::fromLatin1(scopeTitle(scope));
    scopes_ = new Segmented(env, titles, 0, bar);
    scopes_->setAccessibleName(QStringLiteral("Show"));
    scopes_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed); // always its ideal size
    scopes_->chosen = [this](int index) { setScope(kFilesScopes[static_cast<size_t>(index)]); };
    barTop_->addWidget(scopes_, 0, Qt::AlignLeft);
    // Caption and buttons share one widget, so arrangeBar can move them between the two lines in
    // one go.
    tail_ = new QWidget(bar);
    auto* row = new QHBoxLayout(tail_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    TextStyle captionStyle;
    captionStyle.size = 12;
    captionStyle.color = KitColor::of(ThemeRole::muted);
    // The caption wraps when the buttons leave it little room; it is never cut short or squeezed out.
    captionStyle.wrap = true;
    caption_ = new KitText(env, "", captionStyle, tail_);
    row->addWidget(caption_, 1);
    row->addSpacing(4);
    addAll_ = new MacButton(env, "Add All to Cleanup", false, false, tail_);
    connect(addAll_, &QAbstractButton::clicked, this, [this] {
        std::vector<std::pair<std::string, int64_t>> items;
        // Takes the rows as they are when pressed, each with its path and its allocated size as
        // the node gives it. refresh shows the button only in the old scope, which is what the
        // fixed reason below fits.
        for (const FileNode* node : table_->rowsModel()->rows()) items.emplace_back(node->path(), node->allocated());
        store_.stagePaths(items, false, "Large and untouched for over a year");
    });
    row->addWidget(addAll_);
    export_ = new MenuButton(tail_);
    export_->setText(QStringLiteral("Export CSV"));
    export_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    {
        const qreal ratio = devicePixelRatioF();
        // Drawn at the screen's pixel ratio while positions stay in points: at a ratio of 2 the
        // pixmap is 32 pixels wide and its centre is still (8, 8).
        QPixmap icon(QSize(16, 16) * ratio);
        icon.setDevicePixelRatio(ratio);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setRenderHint(QPainter::Antialiasing);
        paintSymbol(painter, env.assets(), "square.and.arrow.up", QPointF(8, 8), 12, env.theme().ink);
        painter.end();
        export_->setIcon(QIcon(icon));
    }
    // Both actions pass the rows on show when they are chosen, in the table's order; the flag
    // alone tells the exporter whether to go below them.
    auto* menu = new QMenu(export_);
    menu->addAction(QStringLiteral("These Rows"), this,
                    [this] { exporter_.exportCSV(table_->rowsModel()->rows(), false); });
    menu->addAction(QStringLiteral("Everything Below This Folder"), this,
                    [this] { exporter_.exportCSV(table_->rowsModel()->rows(), true); });
    export_->setMenu(menu);
    row->addWidget(export_);
    barTop_->addWidget(tail_, 1);
    column->addWidget(bar);

    // The order in which pages are added is their index: 0 spinner, 1 empty state, 2 table.
    // refresh switches by these numbers, and contentIndex returns them.
    content_ = new PageStack(this);
    auto* spinnerBox = new QWidget(content_);
    auto* spinnerLayout = new QVBoxLayout(spinnerBox);
    spinner_ = new QProgressBar(spinnerBox);
    // An empty range makes the bar run without end, as the length of the work is not known.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(120, 6);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    content_->addWidget(spinnerBox);
    empty_ = new EmptyState(env, "tray", "Nothing here", "This folder has nothing to show with the current filters.", content_);
    content_->addWidget(empty_);
    table_ = new FilesTable(store, env, content_);
    // The table is dimmed through this effect while its rows are out of date; refresh sets the
    // strength.
    fade_ = new QGraphicsOpacityEffect(table_);
    fade_->setOpacity(1.0);
    table_->setGraphicsEffect(fade_);
    content_->addWidget(table_);
    column->addWidget(content_, 1);

    // From here on sizes and file counts follow the store: its own measure of size, and the
    // projection's file count whenever there is a projection.
    FileRowsModel::Values values;
    values.size = [this](const FileNode* n) { return store_.size(*n); };
    values.files = [this](const FileNode* n) {
        return *store_.projection ? (*store_.projection)->files(n) : n->files();
    };
    table_->rowsModel()->setValues(std::move(values));

    // Sorts announcements by how much they cost: those that enter the key call reload, those that
    // change only numbers refresh the values, and those that change only looks repaint. The
    // projection is not part of the key, so a new one alone updates numbers and bars and leaves
    // the order as it is.
    connect(&store_, &StoreAnnouncer::changed, this, [this](StoreField field) {
        switch (field) {
        case StoreField::summary:
        case StoreField::tableSort:
        case StoreField::tableAscending: reload(); break;
        case StoreField::projection:
        case StoreField::onDisk:
        case StoreField::scanExcluded: table_->rowsModel()->refreshValues(); break;
        case StoreField::picks:
        case StoreField::highContrast: table_->viewport()->update(); table_->horizontalHeader()->viewport()->update(); break;
        case StoreField::selection:
            if (*store_.selection) {
                // The selection can change from outside the table; a row that is not listed here
                // is simply not scrolled to.
                const int at = table_->rowsModel()->rowOf(*store_.selection);
                if (at >= 0) table_->scrollTo(table_->rowsModel()->index(at, 0));
            }
            break;
        default: break;
        }
    });
    // Has to come last: it fills the picker, the table, the caption and the empty state, all of
    // which must exist by now.
    setScope(FilesScope::here);
}

FilesView::~FilesView() = default;

// Switches the list. Locations are shown in every scope but the folder's own, whose rows all lie
// in one place. The earlier rows stay in the table until the new sort arrives, so they are given
// the new heights and locations at once.
void FilesView::setScope(FilesScope scope) {
    scope_ = scope;
    for (size_t i = 0; i < kFilesScopes.size(); ++i)
        if (kFilesScopes[i] == scope) scopes_->setCurrent(static_cast<int>(i));
    table_->rowsModel()->setLocationBase(*store_.focus, scope != FilesScope::here);
    fitRowHeights();
    reload();
}

// Names one exact list. At revision 7, sorted by Size with the largest first, it is 7, the scope's
// title, Size and false, joined by bars. Anything that should cause a new sort has to be part of
// it.
std::string FilesView::key() const {
    return std::to_string(store_.summary->revision) + "|" + scopeTitle(scope_) + "|" + *store_.tableSort + "|" +
           (*store_.tableAscending ? "true" : "false");
}

// True when the rows on show belong to the present key. The folder's own list may be shown from a
// summary that is still being filled; the other scopes wait until it is complete.
bool FilesView::ready() const {
    return loadedKey_ && *loadedKey_ == key() && (scope_ == FilesScope::here || store_.summary->complete);
}

// Returns a reference into the store's present summary, so it should not be held past a change of
// summary; reload copies the list into its job.
const std::vector<FileNode*>& FilesView::source() const {
    const FocusSummary& summary = *store_.summary;
    switch (scope_) {
    case FilesScope::files: return summary.files;
    case FilesScope::folders: return summary.folders;
    case FilesScope::old: return summary.stale;
    case FilesScope::here: break;
    }
    return summary.children;
}

// requestedKey_ is the last sort asked for, loadedKey_ the one whose rows are shown. A call with
// an unchanged key starts no second sort and only refreshes the bar and the page, which may still
// differ through the summary's counts or completeness.
void FilesView::reload() {
    const std::string wanted = key();
    if (wanted != requestedKey_) {
        requestedKey_ = wanted;
        sortFailure_.reset();
        FileTreePtr tree = *store_.scan ? (*store_.scan)->tree : nullptr; // keeps the nodes alive during the sort
        // The work gets copies of the rows, column, direction and projection, so it reads nothing
        // of the store while that moves on. The second function takes the outcome back in this
        // view and is the only place that touches the table.
        runOn(
            *sorter_, this,
            [rows = source(), column = *store_.tableSort, ascending = *store_.tableAscending,
             projection = *store_.projection, tree] {
                return sortedFiles(rows, column, ascending, projection.get());
            },
            [this, wanted](Outcome<std::vector<FileNode*>> outcome) {
                // Leaves everything as it is: the newer key has its own request, which will
                // deliver its own rows.
                if (wanted != key()) return; // overtaken by a newer key
                if (!outcome.ok()) {
                    // Not sorted (no thread could start, or the sort failed): say why, and sort again the next time
                    // the table is shown or its key changes.
                    sortFailure_ = errorText(outcome.error);
                    // Forgetting the request lets the next reload through the key check above;
                    // otherwise the same key would count as already asked for and never be sorted
                    // again.
                    requestedKey_.clear();
                    refresh();
                    return;
                }
                sortFailure_.reset();
                table_->rowsModel()->setLocationBase(*store_.focus, scope_ != FilesScope::here);
                // The order from here on matters: heights are read from the new rows' locations,
                // scrolling needs the final heights, and loadedKey_ must be set before refresh,
                // which asks ready whether to show the rows as current.
                table_->rowsModel()->setRows(std::move(*outcome.value));
                fitRowHeights();
                // The picked row shows whole in the new rows too.
                if (const int at = table_->rowsModel()->rowOf(*store_.selection); at >= 0)
                    table_->scrollTo(table_->rowsModel()->index(at, 0));
                loadedKey_ = wanted;
                refresh();
            });
    }
    refresh();
}

void FilesView::fitRowHeights() {
    // A row is its name line inset 10 above and below in the folder's own list and 7 in the others; a location line
    // (10 points, 2 below the name) makes it taller. Only rows with a location get their own height.
    const double inset = scope_ == FilesScope::here ? 10 : 7;
    const double name = QFontMetricsF(interfaceFont(12)).height();
    const double location = 2 + QFontMetricsF(interfaceFont(10)).height();
    QHeaderView* rows = table_->verticalHeader();
    // Rounded up so that no line is clipped. With a name line of 15 and a location line of 12 a
    // row is 35 high in the folder's own list; in the others it is 29, or 43 with a location.
    rows->setDefaultSectionSize(static_cast<int>(std::ceil(2 * inset + name)));
    const FileRowsModel* model = table_->rowsModel();
    const int tall = static_cast<int>(std::ceil(2 * inset + name + location));
    for (int row = 0; row < model->rowCount(); ++row) {
        // Rows that had a location before may have lost it with a new scope or base, so those go
        // back to the default height.
        const bool located = !model->index(row, FileRowsModel::name).data(FileRowsModel::LocationRole).toString().isEmpty();
        if (located) table_->setRowHeight(row, tall);
        else if (table_->rowHeight(row) != rows->defaultSectionSize()) table_->setRowHeight(row, rows->defaultSectionSize());
    }
}

QString FilesView::caption() const { return caption_->text(); }

// Read from the layout itself, so there is no separate flag that could disagree with where the
// tail really is.
bool FilesView::captionBesideScopes() const { return barTop_->indexOf(tail_) >= 0; }

void FilesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeBar();
}

void FilesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (sortFailure_) reload(); // the last sort could not run: try again now that the table is shown
}

// Decides between one line and two from what the parts would like to take, not from what they have
// now. The left and right margins are 16 in both forms, so the choice does not alter the room it
// is based on and cannot flip back and forth.
void FilesView::arrangeBar() {
    // A hidden button takes neither width nor spacing. isHidden asks about the button itself, so
    // the sum is also right before the window is on screen.
    const auto shownWidth = [](const QWidget* w) { return w->isHidden() ? 0 : w->sizeHint().width() + 12; };
    const QMargins margins = static_cast<QVBoxLayout*>(barTop_->parentWidget()->layout())->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const int wanted = scopes_->sizeHint().width() + 12 + static_cast<int>(std::ceil(caption_->naturalWidth())) + 4 +
                       shownWidth(addAll_) + shownWidth(export_);
    // In a view 700 wide there is room for 668. A picker of 300, a caption of 180 and an export
    // button of 110 want 618 with their spacing and fit; an Add All button of 140 raises that to
    // 770, and the tail moves to the second line.
    const bool beside = wanted <= room;
    // Two lines sit a little closer than one line's padding.
    auto* lines = static_cast<QVBoxLayout*>(barTop_->parentWidget()->layout());
    lines->setContentsMargins(16, beside ? 12 : 8, 16, beside ? 12 : 8);
    lines->setSpacing(beside ? 10 : 6);
    // The tail is moved only when its line really changes; the margins above are set either way.
    if (beside == captionBesideScopes()) return;
    (beside ? barBottom_ : barTop_)->removeWidget(tail_);
    if (beside) barTop_->addWidget(tail_, 1);
    else barBottom_->addWidget(tail_, 1);
}

int FilesView::contentIndex() const { return content_->currentIndex(); }

// Brings the caption, buttons, page and dimming in line with the present state. It starts no work
// itself, so it can be called after any change.
void FilesView::refresh() {
    const bool isReady = ready();
    const auto& rows = table_->rowsModel()->rows();
    const int64_t count = static_cast<int64_t>(rows.size());
    // An earlier failure no longer counts once current rows are loaded.
    const bool failed = !isReady && sortFailure_.has_value();
    caption_->setText(QString::fromStdString(failed ? *sortFailure_
                                                    : filesCaption(scope_, isReady, count, store_.summary->fileCount,
                                                                   store_.summary->folderCount)));
    // At least its longest word wide, so the caption breaks between words only.
    const QFontMetricsF captionMetrics(caption_->style().font());
    double longestWord = 0;
    // In a caption such as "12 folders" the minimum becomes the width of "folders", the longest
    // piece that cannot be broken at a space.
    for (const QString& word : caption_->text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
        longestWord = std::max(longestWord, captionMetrics.horizontalAdvance(word));
    caption_->setMinimumWidth(static_cast<int>(std::ceil(longestWord)));
    addAll_->setVisible(scope_ == FilesScope::old && isReady && count > 0);
    addAll_->setToolTip(QStringLiteral("Adds these %1 files to the cleanup list for review").arg(count));
    export_->setEnabled(isReady);
    // Comes after the caption and the Add All button are settled, since both widths go into the
    // choice of one line or two.
    arrangeBar();
    // The spinner shows only when there is nothing else to show. Rows of an earlier key stay
    // visible, dimmed, until their successors arrive, and after a failed sort with no rows the
    // empty state carries the error.
    if (!isReady && rows.empty() && !failed) content_->setCurrentIndex(0);
    else if (rows.empty()) content_->setCurrentIndex(1);
    else content_->setCurrentIndex(2);
    FilesEmptyTexts empty = filesEmptyTexts(scope_, *store_.focus);
    if (failed) empty = {"exclamationmark.triangle", "This list could not be sorted", *sortFailure_};
    // The texts are built from a start and a length, so they do not depend on a closing null
    // character.
    empty_->setSymbol(QString::fromLatin1(empty.symbol.data(), static_cast<qsizetype>(empty.symbol.size())));
    empty_->titleText()->setText(QString::fromUtf8(empty.title.data(), static_cast<qsizetype>(empty.title.size())));
    empty_->detailText()->setText(QString::fromUtf8(empty.detail.data(), static_cast<qsizetype>(empty.detail.size())));
    // Full strength for current rows; 0.55 marks rows that still belong to an earlier key or to a
    // sort that failed.
    fade_->setOpacity(isReady ? 1.0 : 0.55);
}

} // namespace vellumin
