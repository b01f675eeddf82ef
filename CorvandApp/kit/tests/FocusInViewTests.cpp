// A control that takes the focus inside a scrolled page is brought into view, whichever way the focus came (Tab,
// Backtab, a program), in a scroll area nested in another too; a click scrolls nothing.

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "kit/FocusInView.h"

namespace vellumin {
namespace {

void settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// Whether `widget` shows whole in the viewport of every scroll area around it.
bool wholeInView(const QWidget& widget) {
    bool inAny = false;
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QScrollArea*>(up)) {
            inAny = true;
            const QRect place(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            if (!area->viewport()->rect().contains(place)) return false;
        }
    return inAny;
}

QToolButton* button(const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setFixedSize(120, 40);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

// A window 400 × 300: a button above, a list of 30 buttons (1,200 high) scrolling in 200, a button below; in the
// middle of the list a strip of 12 buttons side by side scrolling sideways in its own area.
class FocusInView : public ::testing::Test {
protected:
    void SetUp() override {
        followFocusInScrollAreas();
        window.resize(400, 300);
        auto* column = new QVBoxLayout(&window);
        before = button("before", &window);
        column->addWidget(before);
        list = new QScrollArea(&window);
        list->setFixedHeight(200);
        list->setWidgetResizable(true);
        list->setFocusPolicy(Qt::NoFocus);
        auto* page = new QWidget;
        auto* rows = new QVBoxLayout(page);
        for (int i = 0; i < 30; ++i) {
            rows->addWidget(items.emplace_back(button(QString::number(i), page)));
            if (i == 14) {
                strip = new QScrollArea(page);
                strip->setFixedSize(300, 70);
                strip->setWidgetResizable(true);
                strip->setFocusPolicy(Qt::NoFocus);
                auto* band = new QWidget;
                auto* across = new QHBoxLayout(band);
                for (int k = 0; k < 12; ++k) across->addWidget(stripItems.emplace_back(button("s" + QString::number(k), band)));
                strip->setWidget(band);
                rows->addWidget(strip);
            }
        }
        list->setWidget(page);
        column->addWidget(list);
        after = button("after", &window);
        column->addWidget(after);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        settle();
    }

    QWidget* press(QWidget* from, Qt::Key key) {
        from->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(from, key);
        settle();
        return QApplication::focusWidget();
    }

    QWidget window;
    QToolButton* before = nullptr;
    QToolButton* after = nullptr;
    QScrollArea* list = nullptr;
    QScrollArea* strip = nullptr;
    std::vector<QToolButton*> items, stripItems;
};

TEST_F(FocusInView, TabAndBacktabBringTheFocusIntoViewFromOutsideAndInside) {
    // Entering the list from below lands on its last row, far out of view at first.
    ASSERT_FALSE(wholeInView(*items.back()));
    EXPECT_EQ(press(after, Qt::Key_Backtab), items.back());
    EXPECT_TRUE(wholeInView(*items.back()));
    // Entering from above, with the list scrolled to its end, lands on the first row.
    EXPECT_EQ(press(before, Qt::Key_Tab), items.front());
    EXPECT_TRUE(wholeInView(*items.front()));
    // Walking the whole list both ways, every stop shows, the strip's sideways ones included.
    QWidget* at = items.front();
    for (int i = 0; i < 41; ++i) {
        at = press(at, Qt::Key_Tab);
        ASSERT_NE(at, nullptr);
        EXPECT_TRUE(wholeInView(*at)) << at->objectName().toStdString() << " after " << i + 1 << " Tabs";
    }
    EXPECT_EQ(at, items.back());
    for (int i = 0; i < 41; ++i) {
        at = press(at, Qt::Key_Backtab);
        EXPECT_TRUE(wholeInView(*at)) << i + 1 << " Backtabs";
    }
    EXPECT_EQ(at, items.front());
}

TEST_F(FocusInView, AFocusGivenByTheProgramScrollsAndAClickDoesNot) {
    stripItems.back()->setFocus(Qt::OtherFocusReason);
    settle();
    EXPECT_TRUE(wholeInView(*stripItems.back()));

    list->verticalScrollBar()->setValue(0);
    settle();
    const QRect seen(QPoint(0, 0), list->viewport()->size());
    // The half-shown row at the bottom edge is clicked: it takes the focus where it is.
    QToolButton* edge = nullptr;
    for (QToolButton* item : items) {
        const QRect place(item->mapTo(list->viewport(), QPoint(0, 0)), item->size());
        if (seen.intersects(place) && !seen.contains(place)) edge = item;
    }
    ASSERT_NE(edge, nullptr);
    // Pressed in the middle of the part that shows.
    const QRect shown = seen & QRect(edge->mapTo(list->viewport(), QPoint(0, 0)), edge->size());
    QTest::mouseClick(edge, Qt::LeftButton, {}, edge->mapFrom(list->viewport(), shown.center()));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), edge);
    EXPECT_EQ(list->verticalScrollBar()->value(), 0);
}

// A row that shows whole but lies closer to the bottom edge than the ring's margin, reached by Tab: the list moves so
// the margin shows below it (else its ring is cut at the edge). A list with the signs that more lies below keeps the
// sign's height free below the row too, so the row is never faded under the sign.
TEST_F(FocusInView, ARowShownWholeAtTheEdgeMovesClearOfTheEdgeAndOfItsSign) {
    for (const int signs : {0, 34}) {
        list->setProperty(kEdgeSignHeightProperty, signs);
        settle();
        // Row 10 scrolled to end right at the list's bottom edge: it shows whole.
        QToolButton* lowest = items[10];
        const int height = list->viewport()->height();
        list->verticalScrollBar()->setValue(lowest->mapTo(list->widget(), QPoint(0, 0)).y() + lowest->height() - height);
        settle();
        const auto below = [&] { return height - (lowest->mapTo(list->viewport(), QPoint(0, 0)).y() + lowest->height()); };
        ASSERT_EQ(below(), 0) << signs;
        const size_t index = 10;
        EXPECT_EQ(press(items[index - 1], Qt::Key_Tab), lowest) << signs;
        EXPECT_EQ(below(), kFocusViewMargin + signs) << signs;
    }
}

} // namespace
} // namespace vellumin
