#include "kit/LazyRowList.h"

#include <algorithm>

#include <QAbstractScrollArea>
#include <QScrollBar>

namespace vellumin {

namespace {

// Rows made beyond each edge of the visible band, so a small scroll shows rows that already exist.
constexpr int kOverscanRows = 8;
// The height made ready before the list is first shown.
constexpr int kFirstScreen = 1200;

} // namespace

LazyRowList::LazyRowList(size_t count, int spacing, MakeRow make, RowHeight heightOf, QWidget* parent)
    : QWidget(parent), count_(count), spacing_(spacing), make_(std::move(make)) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const int uniform = count_ > 0 && !heightOf ? std::max(1, made(0)->sizeHint().height()) : 0;
    // A widget cannot be taller than Qt's limit: a list that long keeps the rows that fit (some 200,000 of the usual
    // height).
    tops_.reserve(count_ + 1);
    tops_.push_back(0);
    for (size_t i = 0; i < count_; ++i) {
        const int64_t next = tops_.back() + std::max(1, heightOf ? heightOf(i) : uniform) + spacing_;
        if (next - spacing_ > QWIDGETSIZE_MAX) {
            count_ = i;
            break;
        }
        tops_.push_back(next);
    }
    setFixedHeight(count_ == 0 ? 0 : static_cast<int>(tops_[count_] - spacing_));
    placeRows();
}

QWidget* LazyRowList::rowWidget(size_t index) const {
    const auto it = made_.find(index);
    return it == made_.end() ? nullptr : it->second;
}

QSize LazyRowList::sizeHint() const { return {QWidget::sizeHint().width(), height()}; }

QWidget* LazyRowList::made(size_t index) {
    auto [it, added] = made_.emplace(index, nullptr);
    if (added) {
        it->second = make_(index);
        it->second->setParent(this);
    }
    return it->second;
}

void LazyRowList::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    follow();
    placeRows();
}

void LazyRowList::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void LazyRowList::follow() {
    if (scroll_) return;
    for (QWidget* above = parentWidget(); above; above = above->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(above)) {
            scroll_ = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeRows(); });
            connect(area->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { placeRows(); });
            return;
        }
    }
}

void LazyRowList::placeRows() {
    if (count_ == 0) return;
    // The visible band in the list's own coordinates: the scroll view's viewport, or the whole list without one; before
    // the list is shown, the rows a first screen would show.
    int top = 0, bottom = std::min(height(), kFirstScreen);
    if (isVisible()) {
        bottom = height();
        if (scroll_ && scroll_->viewport()->isAncestorOf(this)) {
            top = mapFrom(scroll_->viewport(), QPoint(0, 0)).y();
            bottom = top + scroll_->viewport()->height();
        }
    }
    // The row under a y coordinate: the last row whose top is at or above it.
    const auto rowAt = [&](int y) {
        const auto above = std::upper_bound(tops_.begin(), tops_.begin() + static_cast<ptrdiff_t>(count_), y);
        return std::max<int64_t>(0, static_cast<int64_t>(above - tops_.begin()) - 1);
    };
    const int64_t first = std::max<int64_t>(0, rowAt(top) - kOverscanRows);
    const int64_t last = std::min<int64_t>(static_cast<int64_t>(count_) - 1, rowAt(bottom) + kOverscanRows);
    // Rows well outside the band go; a margin as wide as the overscan keeps a row from being remade at every step.
    for (auto it = made_.begin(); it != made_.end();) {
        const auto index = static_cast<int64_t>(it->first);
        if (index < first - kOverscanRows || index > last + kOverscanRows) {
            delete it->second;
            it = made_.erase(it);
        } else {
            ++it;
        }
    }
    for (int64_t i = first; i <= last; ++i) made(static_cast<size_t>(i));
    for (const auto& [index, row] : made_) {
        row->setGeometry(0, static_cast<int>(tops_[index]), width(),
                         static_cast<int>(tops_[index + 1] - tops_[index]) - spacing_);
        row->show();
    }
}

} // namespace vellumin
