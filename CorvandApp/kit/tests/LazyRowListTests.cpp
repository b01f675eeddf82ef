// The lazily made row list inside a real scroll view: few widgets at a time, the right rows where the view is, and the
// whole height from the start.

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit/LazyRowList.h"
#include "kit/ScrollPage.h"

namespace vellumin {
namespace {

constexpr int kRowHeight = 30;
constexpr int kSpacing = 6;

QWidget* label(size_t i) {
    auto* row = new QLabel(QString::number(i));
    row->setFixedHeight(kRowHeight);
    return row;
}

// The rows with a widget now, checked to sit at their own place in the column.
std::vector<size_t> madeRows(const LazyRowList& list) {
    std::vector<size_t> out;
    for (size_t i = 0; i < list.count(); ++i) {
        if (QWidget* row = list.rowWidget(i)) {
            EXPECT_EQ(row->geometry().top(), list.rowTop(i)) << i;
            EXPECT_EQ(static_cast<QLabel*>(row)->text(), QString::number(i));
            out.push_back(i);
        }
    }
    return out;
}

TEST(LazyRowList, MakesOnlyTheRowsNearTheViewAsItScrolls) {
    const ScrollPage page = makeVerticalScrollPage();
    auto* column = new QVBoxLayout(page.page);
    column->addWidget(new QLabel("Heading above the list"));
    size_t calls = 0;
    auto* list = new LazyRowList(100'000, kSpacing, [&](size_t i) {
        ++calls;
        return label(i);
    });
    column->addWidget(list);
    page.scroll->resize(400, 300);
    page.scroll->show();
    QApplication::processEvents();

    EXPECT_EQ(list->count(), 100'000u);
    EXPECT_EQ(list->height(), 100'000 * (kRowHeight + kSpacing) - kSpacing);
    EXPECT_EQ(list->rowTop(50'000), 50'000 * (kRowHeight + kSpacing));
    const auto atTop = madeRows(*list);
    ASSERT_FALSE(atTop.empty());
    EXPECT_EQ(atTop.front(), 0u);
    EXPECT_LT(atTop.size(), 40u);
    EXPECT_LT(calls, 60u);

    // Halfway down: the rows under the view exist, the first ones are gone.
    QScrollBar* bar = page.scroll->verticalScrollBar();
    const int middle = list->y() + 50'000 * (kRowHeight + kSpacing);
    bar->setValue(middle);
    QApplication::processEvents();
    const auto inMiddle = madeRows(*list);
    ASSERT_FALSE(inMiddle.empty());
    EXPECT_LE(inMiddle.front(), 50'000u);
    EXPECT_GE(inMiddle.back(), 50'000u + 300 / (kRowHeight + kSpacing));
    EXPECT_EQ(list->rowWidget(0), nullptr);
    EXPECT_LT(inMiddle.size(), 60u);

    bar->setValue(bar->maximum());
    QApplication::processEvents();
    const auto atEnd = madeRows(*list);
    ASSERT_FALSE(atEnd.empty());
    EXPECT_EQ(atEnd.back(), 99'999u);
    EXPECT_LT(list->madeRows(), 60u);
}

TEST(LazyRowList, RowsOfTheirOwnHeights) {
    // Every third row is tall, as an opened card among closed ones.
    const auto heightOf = [](size_t i) { return i % 3 == 0 ? 90 : 20; };
    const ScrollPage page = makeVerticalScrollPage();
    auto* list = new LazyRowList(
        3'000, kSpacing,
        [&](size_t i) {
            auto* row = new QLabel(QString::number(i));
            row->setFixedHeight(heightOf(i));
            return row;
        },
        heightOf);
    (new QVBoxLayout(page.page))->addWidget(list);
    page.scroll->resize(400, 300);
    page.scroll->show();
    QApplication::processEvents();
    EXPECT_EQ(list->height(), 1'000 * 90 + 2'000 * 20 + 2'999 * kSpacing);
    EXPECT_EQ(list->rowTop(3), 90 + 20 + 20 + 3 * kSpacing);
    page.scroll->verticalScrollBar()->setValue(list->rowTop(1'500));
    QApplication::processEvents();
    for (const size_t i : {size_t{1'500}, size_t{1'501}, size_t{1'502}}) {
        QWidget* row = list->rowWidget(i);
        ASSERT_NE(row, nullptr) << i;
        EXPECT_EQ(row->geometry(), QRect(0, list->rowTop(i), list->width(), heightOf(i))) << i;
    }
    EXPECT_EQ(list->rowWidget(0), nullptr);
}

TEST(LazyRowList, EmptyAndOverlongLists) {
    LazyRowList empty(0, kSpacing, [](size_t i) { return label(i); });
    EXPECT_EQ(empty.height(), 0);
    EXPECT_EQ(empty.count(), 0u);
    // More rows than a widget's height can hold: the list keeps the rows that fit and says so through count().
    LazyRowList overlong(10'000'000, kSpacing, [](size_t i) { return label(i); });
    EXPECT_LT(overlong.count(), 10'000'000u);
    EXPECT_EQ(overlong.count(), static_cast<size_t>((QWIDGETSIZE_MAX + kSpacing) / (kRowHeight + kSpacing)));
    EXPECT_LE(overlong.height(), QWIDGETSIZE_MAX);
}

} // namespace
} // namespace vellumin
