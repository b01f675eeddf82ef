// The main window with the real screens at the default size and at its minimum: every workspace fits the window
// (a screen taller than the window scrolls inside itself), and no button lies past the window's edges.

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "kit/KitEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/NavigationSidebar.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellGeometry.h"
#include "shell/ShellHooks.h"
#include "shell/WorkspaceShell.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

// The first scroll area `widget` lies in, below `top`; null when none.
QAbstractScrollArea* scrollingAncestor(QWidget* widget, QWidget* top) {
    for (QWidget* w = widget->parentWidget(); w && w != top; w = w->parentWidget())
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w); area && w != widget) return area;
    return nullptr;
}

QString describe(QWidget* widget, QWidget* top) {
    QString name = QString::fromUtf8(widget->metaObject()->className());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) name += " \"" + button->text() + "\"";
    if (!widget->accessibleName().isEmpty()) name += " (" + widget->accessibleName() + ")";
    const QRect r(widget->mapTo(top, QPoint(0, 0)), widget->size());
    return name + QStringLiteral(" at %1,%2 %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Lets the screens build (their rebuilds run on the next turn of the event loop) and the layouts settle.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

class WindowLayoutTest : public StoreTest {};

} // namespace

TEST_F(WindowLayoutTest, EveryWorkspaceFitsTheWindowAndKeepsItsButtonsInside) {
    AppStore& s = makeStore();
    // Explore and the screens that use a scan show one, with files of every kind (the legend's rows) in more folders
    // than the inspector lists.
    const std::filesystem::path scanned = folder / "scanned";
    const char* kinds[] = {"photo.jpg", "paper.pdf", "main.cpp", "bundle.zip", "notes.txt", "index.cache", "tune.mp3"};
    for (int d = 0; d < 12; ++d) {
        const auto sub = scanned / ("folder " + std::to_string(d));
        std::filesystem::create_directories(sub / "inner");
        for (const char* kind : kinds) std::ofstream(sub / kind) << std::string(static_cast<size_t>(1000 * (d + 1)), 'x');
    }
    s.scanRoot(scanned.string());
    ASSERT_TRUE(waitForScan());

    MainWindow window(s, applicationHooks(),
                      std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    const int menu = window.menuBar()->sizeHint().height();
    const QSize sizes[] = {{shell::kDefaultWindowWidth, shell::kDefaultWindowHeight},
                           {shell::kMinimumWindowWidth, shell::kMinimumWindowHeight + menu}};
    window.show();
    for (const QSize size : sizes) {
        for (Workspace workspace : kAllWorkspaces) {
            const std::string what = std::string(rawValue(workspace)) + " at " + std::to_string(size.width()) + "×" +
                                     std::to_string(size.height());
            s.navigate(workspace);
            window.resize(size);
            settle();
            // A banner coming or going slides through the window's bottom edge; it is looked at where it rests.
            ASSERT_TRUE(waitUntil([&] { return !window.shell().bannerMoving(); })) << what;
            settle();
            // The window keeps its size and its content fits in it: a content taller than the window would be laid
            // out at its own minimum and cut off at the window's bottom edge.
            EXPECT_EQ(window.size(), size) << what;
            QWidget* content = window.centralWidget();
            EXPECT_LE(content->minimumSizeHint().height(), content->height()) << what;
            EXPECT_TRUE(window.rect().contains(content->geometry())) << what;

            // Each button and each scroll area's visible part is inside the window; a button in a scroll area is
            // brought into view by scrolling it.
            const QRect inside = window.rect();
            const auto placeOf = [&window](QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
            for (QWidget* widget : window.findChildren<QWidget*>()) {
                if (!widget->isVisibleTo(&window) || widget->window() != &window) continue;
                QWidget* checked = nullptr;
                if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) checked = area->viewport();
                else if (qobject_cast<QAbstractButton*>(widget) && !scrollingAncestor(widget, &window)) checked = widget;
                // Explore's inspector shows its actions without scrolling.
                if (workspace == Workspace::explore && qobject_cast<QAbstractButton*>(widget) &&
                    static_cast<QAbstractButton*>(widget)->text() == "Add to Cleanup") {
                    EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect())
                        << what << ": " << describe(widget, &window).toStdString();
                }
                if (checked && !inside.contains(placeOf(checked)))
                    ADD_FAILURE() << what << ": " << describe(checked, &window).toStdString() << " (at least "
                                  << checked->minimumSizeHint().height() << " high)";
            }
        }
    }
}

TEST_F(WindowLayoutTest, TheSidebarShowsEveryEntryAtTheDefaultSizeAndScrollsToThemAtTheMinimum) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    ASSERT_FALSE(*s.showIntroduction);
    MainWindow window(s, applicationHooks(),
                      std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    window.show();
    NavigationSidebar* sidebar = nullptr; // (no meta-object of its own: told apart by its C++ type)
    for (QWidget* w : window.findChildren<QWidget*>())
        if (auto* found = dynamic_cast<NavigationSidebar*>(w)) sidebar = found;
    ASSERT_NE(sidebar, nullptr);
    const int menu = window.menuBar()->sizeHint().height();
    for (const QSize size : {QSize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight),
                             QSize(shell::kMinimumWindowWidth, shell::kMinimumWindowHeight + menu)}) {
        window.resize(size);
        settle();
        for (Workspace workspace : kAllWorkspaces) {
            QWidget* row = sidebar->row(workspace);
            ASSERT_NE(row, nullptr);
            auto* area = qobject_cast<QScrollArea*>(scrollingAncestor(row, sidebar));
            ASSERT_NE(area, nullptr);
            area->ensureWidgetVisible(row, 0, 0);
            const QRect place(row->mapTo(area->viewport(), QPoint(0, 0)), row->size());
            EXPECT_TRUE(area->viewport()->rect().contains(place))
                << rawValue(workspace) << " at height " << size.height() << ": " << describe(row, &window).toStdString();
        }
        // At the default size nothing needs scrolling.
        if (size.height() == shell::kDefaultWindowHeight) {
            auto* area = qobject_cast<QScrollArea*>(scrollingAncestor(sidebar->row(Workspace::overview), sidebar));
            EXPECT_EQ(area->verticalScrollBar()->maximum(), 0) << "every entry shows at 1440 × 900";
        }
    }
}

// The scanned volume goes away while Explore was laid out for a wide window with a filter; at the window's minimum
// the welcome page shows, and the page the scan left behind, hidden and laid out for the wide window, takes no room:
// the notice saying what happened lies whole inside the window.
TEST_F(WindowLayoutTest, APageLeftBehindByADiscardedScanTakesNoRoomAtTheMinimumSize) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    const std::filesystem::path scanned = folder / "scanned";
    for (int d = 0; d < 12; ++d) {
        const auto sub = scanned / ("folder " + std::to_string(d));
        std::filesystem::create_directories(sub);
        std::ofstream(sub / "photo.jpg") << std::string(static_cast<size_t>(1000 * (d + 1)), 'x');
    }
    s.scanRoot(scanned.string());
    ASSERT_TRUE(waitForScan());
    MainWindow window(s, applicationHooks(),
                      std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
    const int menu = window.menuBar()->sizeHint().height();
    window.show();
    s.navigate(Workspace::explore);
    window.resize(QSize(shell::kDefaultWindowWidth, shell::kDefaultWindowHeight));
    settle();
    s.search.set(std::string("photo"));
    settle();

    s.volumeChanged(scanned.string());
    ASSERT_FALSE(*s.scan);
    const QSize minimum(shell::kMinimumWindowWidth, shell::kMinimumWindowHeight + menu);
    window.resize(minimum);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !window.shell().bannerMoving(); }));
    settle();
    EXPECT_EQ(window.size(), minimum);
    QWidget* content = window.centralWidget();
    EXPECT_LE(content->minimumSizeHint().height(), content->height());
    NoticeBanner* notice = window.shell().banner();
    ASSERT_TRUE(notice->isVisibleTo(&window));
    EXPECT_TRUE(window.rect().contains(QRect(notice->mapTo(&window, QPoint(0, 0)), notice->size())))
        << describe(notice, &window).toStdString();
}
