#pragma once
// A column of equally tall rows that makes a row's widget only while the row lies in, or near, the visible part of the
// scroll view around it, so a list of a hundred thousand rows costs a few dozen widgets at any time. The list is as
// tall as all its rows together from the start, so the scroll bar is right before a row is made; rows that scroll far
// out of view are deleted again. Rows are as tall as `heightOf` says, or all as tall as the first one made.

#include <cstddef>
#include <functional>
#include <map>
#include <vector>

#include <QPointer>
#include <QWidget>

class QAbstractScrollArea;

namespace vellumin {

class LazyRowList : public QWidget {
public:
    // `make(i)` returns a new widget for row i (0 ≤ i < count); the list takes ownership. It is called on the GUI
    // thread while the list scrolls or resizes, so what it reads must stay valid for the life of the list.
    using MakeRow = std::function<QWidget*(size_t index)>;
    // The height of row i without making it; asked once per row when the list is made.
    using RowHeight = std::function<int(size_t index)>;

    LazyRowList(size_t count, int spacing, MakeRow make, RowHeight heightOf = {}, QWidget* parent = nullptr);

    // The rows the list holds: `count`, or fewer when that many would pass Qt's limit on a widget's height.
    size_t count() const { return count_; }
    // The top edge of row `index` in the list.
    int rowTop(size_t index) const { return static_cast<int>(tops_[index]); }
    // The widget of row `index` while it exists, else nullptr.
    QWidget* rowWidget(size_t index) const;
    size_t madeRows() const { return made_.size(); }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void follow();      // finds the enclosing scroll view and listens to its scrolling
    void placeRows();   // makes the rows of the visible band, deletes the far ones, lays out what is left
    QWidget* made(size_t index);

    size_t count_;
    int spacing_;
    MakeRow make_;
    std::vector<int64_t> tops_; // top edge of each row, then the end of the last row plus the spacing
    std::map<size_t, QWidget*> made_;
    QPointer<QAbstractScrollArea> scroll_;
};

} // namespace vellumin
