// The window's sheets and alerts driven by the keyboard: Tab walks every stop of each without leaving it, and every
// stop shows its focus ring on all four sides (a sheet is a window of its own, on the main window).

#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include "applications/ApplicationScanner.h"
#include "cleanup/CleanupReview.h"
#include "kit/Buttons.h"
#include "kit/KitEnvironment.h"
#include "shell/MainWindow.h"
#include "shell/NoticeBanner.h"
#include "shell/ShellHooks.h"
#include "shell/WorkspaceShell.h"
#include "startup/StartupScanner.h"
#include "testing/FocusRings.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
}

// Points the Trash and the account's folders into the test's folder, for a run that really moves to the Trash.
struct TemporaryAccount {
    explicit TemporaryAccount(const std::filesystem::path& folder) {
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
    }
    ~TemporaryAccount() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
};

class SheetKeyboardTest : public StoreTest {
protected:
    // The main window as the program builds it, at a laptop's size.
    MainWindow& openWindow(AppStore& s, QSize size = QSize(1280, 800)) {
        window = std::make_unique<MainWindow>(s, applicationHooks(),
                                              std::make_shared<KitEnvironment>(std::make_shared<KitAssets>(QString())));
        window->resize(size);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        settle();
        return *window;
    }

    QWidget* shownSheet() const {
        QDialog* sheet = window->shell().sheet();
        return sheet && sheet->isVisible() ? sheet : nullptr;
    }

    QMessageBox* shownAlert() const {
        for (QMessageBox* box : window->findChildren<QMessageBox*>())
            if (box->isVisible()) return box;
        return nullptr;
    }

    // Tabs round `sheet` from the focus it has: every stop lies in the sheet, shows its ring on all four sides, and
    // the walk comes back to where it began. Returns the number of stops.
    size_t walkEveryStop(QWidget& sheet, const std::string& what) {
        if (!QApplication::focusWidget() || QApplication::focusWidget()->window() != &sheet) sheet.setFocus();
        const auto stops = walkTabStops(sheet, settle, [&](QWidget& w) {
            ASSERT_EQ(w.window(), &sheet) << what << ": Tab left the sheet for " << describeWidget(w);
            const auto missing = sidesWithoutFocusMark(sheet, w, settle);
            std::string sides;
            for (const auto& side : missing) sides += side + " ";
            EXPECT_TRUE(missing.empty()) << what << ": no ring on the " << sides << "of " << describeWidget(w);
        });
        EXPECT_TRUE(sheet.isVisible()) << what;
        return stops.size();
    }

    std::unique_ptr<MainWindow> window;
};

} // namespace

// Review Cleanup with one item, with more items than fit (the list scrolls to each stop), and with the refusal
// banner inside it; then the confirmation alert that "Move to Trash…" asks, which is a sheet on the sheet.
TEST_F(SheetKeyboardTest, EveryStopOfReviewCleanupAndItsAlertShowsItsRing) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    const std::string root = makeTree("scanned", 2, 7);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    openWindow(s);

    const auto review = [&]() -> CleanupReview* {
        s.setQueueExpanded(true);
        EXPECT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
        settle();
        return dynamic_cast<CleanupReview*>(shownSheet());
    };
    const auto closeReview = [&] {
        s.setQueueExpanded(false);
        EXPECT_TRUE(waitUntil([&] { return window->shell().sheet() == nullptr; }));
        settle();
    };

    // One item.
    const std::string changing = root + "/dir0/file0.txt";
    s.stage(*(*s.scan)->root->descendant(changing), "Selected in Explore");
    CleanupReview* sheet = review();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(walkEveryStop(*sheet, "one item"), 3u);

    // The refusal banner inside the sheet: the item changed since it was staged.
    std::ofstream(changing, std::ios::app) << "more";
    QTest::mouseClick(sheet->moveButton(), Qt::LeftButton);
    settle();
    ASSERT_TRUE(sheet->banner()->isVisibleTo(sheet));
    EXPECT_GE(walkEveryStop(*sheet, "refusal banner"), 4u);
    closeReview();
    s.queue.set({});
    ASSERT_TRUE(s.queue->empty());

    // Fourteen items, more than the list shows at once.
    for (int d = 0; d < 2; ++d)
        for (int f = 0; f < 7; ++f)
            s.stage(*(*s.scan)->root->descendant(root + "/dir" + std::to_string(d) + "/file" + std::to_string(f) + ".txt"),
                    "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 14u);
    sheet = review();
    ASSERT_NE(sheet, nullptr);
    EXPECT_GE(walkEveryStop(*sheet, "fourteen items"), 14u);

    // The confirmation alert, from the keyboard: Return on the focused "Move to Trash…".
    sheet->moveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(sheet->moveButton(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; }));
    QMessageBox* alert = shownAlert();
    settle();
    EXPECT_GE(walkEveryStop(*alert, "cleanup alert"), 2u);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shownAlert() == nullptr && !*s.nativeDialogOpen; }));
    EXPECT_TRUE(std::filesystem::exists(changing));
    closeReview();
}

// Whether `widget` shows whole in the viewport of every scroll area around it.
bool wholeInView(const QWidget& widget) {
    for (const QWidget* up = widget.parentWidget(); up; up = up->parentWidget())
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(up)) {
            const QRect place(widget.mapTo(area->viewport(), QPoint(0, 0)), widget.size());
            if (!area->viewport()->rect().contains(place)) return false;
        }
    return true;
}

// Review Cleanup with fourteen items at a laptop's size and at the default one: Tab goes through the sheet as it
// reads (Done, each row's two buttons row by row, Remove All, Move to Trash…) and Backtab goes back the same way;
// every stop is scrolled into view, so Space acts on the row that is seen: Backtab from "Remove All" lands on the
// last row's ⊖, which shows, with its ring, and Space takes that row's item out.
TEST_F(SheetKeyboardTest, ReviewCleanupTabsAsItReadsAndEveryStopIsInView) {
    const TemporaryAccount account(folder);
    std::filesystem::create_directories(folder / "home");
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    const std::string root = makeTree("scanned", 2, 7);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    for (const QSize size : {QSize(1280, 800), QSize(1440, 900)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        s.queue.set({});
        openWindow(s, size);
        for (int d = 0; d < 2; ++d)
            for (int f = 0; f < 7; ++f)
                s.stage(*(*s.scan)->root->descendant(root + "/dir" + std::to_string(d) + "/file" + std::to_string(f) +
                                                     ".txt"),
                        "Selected in Explore");
        ASSERT_EQ(s.queue->size(), 14u);
        s.setQueueExpanded(true);
        ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
        settle();
        auto* sheet = dynamic_cast<CleanupReview*>(shownSheet());
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(sheet->rows().size(), 14);
        // More rows than the list shows: the last one starts out of view.
        ASSERT_FALSE(wholeInView(*sheet->rows().back()));

        std::vector<QWidget*> expected{sheet->doneButton()};
        if (sheet->banner()->isVisibleTo(sheet)) expected.push_back(sheet->banner()->dismissButton()); // under Done
        for (QWidget* row : sheet->rows()) {
            expected.push_back(row->findChild<QWidget*>("cleanupRowReveal"));
            expected.push_back(row->findChild<QWidget*>("cleanupRowRemove"));
        }
        expected.push_back(sheet->removeAllButton());
        expected.push_back(sheet->moveButton());
        const auto name = [](QWidget* w) { return w ? describeWidget(*w) : std::string("nothing"); };

        sheet->moveButton()->setFocus(Qt::TabFocusReason);
        settle();
        for (size_t i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            settle();
            QWidget* at = QApplication::focusWidget();
            ASSERT_EQ(at, expected[i]) << "Tab " << i + 1 << ": " << name(at) << ", not " << name(expected[i]);
            EXPECT_TRUE(wholeInView(*at)) << "Tab " << i + 1 << ": " << name(at) << " is out of view";
        }
        for (size_t i = expected.size() - 1; i-- > 0;) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
            settle();
            QWidget* at = QApplication::focusWidget();
            ASSERT_EQ(at, expected[i]) << "Backtab to " << name(expected[i]) << " gave " << name(at);
            EXPECT_TRUE(wholeInView(*at)) << "Backtab: " << name(at) << " is out of view";
        }

        // From the top of the list back to its end through the action row: the last row's ⊖ shows, ringed.
        sheet->removeAllButton()->setFocus(Qt::TabFocusReason);
        settle();
        QTest::keyClick(sheet->removeAllButton(), Qt::Key_Backtab);
        settle();
        QWidget* lastRemove = expected[expected.size() - 3];
        ASSERT_EQ(QApplication::focusWidget(), lastRemove);
        EXPECT_TRUE(wholeInView(*lastRemove));
        EXPECT_EQ(sidesWithoutFocusMark(*sheet, *lastRemove, settle), std::vector<std::string>{});
        const std::string lastPath = s.queue->back().path;
        QTest::keyClick(lastRemove, Qt::Key_Space);
        ASSERT_TRUE(waitUntil([&] { return s.queue->size() == 13u; }));
        for (const QueueItem& item : *s.queue) EXPECT_NE(item.path, lastPath);

        s.setQueueExpanded(false);
        ASSERT_TRUE(waitUntil([&] { return window->shell().sheet() == nullptr; }));
        settle();
        window.reset();
        settle();
    }
}

// Scan details, and the access sheet of a scan that waits for the user's word.
TEST_F(SheetKeyboardTest, EveryStopOfScanDetailsAndTheAccessSheetShowsItsRing) {
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    const std::string root = makeTree("scanned", 3, 3);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    openWindow(s);

    s.scanReportPresented.set(true);
    ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
    settle();
    EXPECT_GE(walkEveryStop(*shownSheet(), "scan details"), 1u);
    s.scanReportPresented.set(false);
    ASSERT_TRUE(waitUntil([&] { return window->shell().sheet() == nullptr; }));
    settle();

    accessOverride = FullDiskAccessStatus::unknown;
    s.scanRoot(root);
    ASSERT_TRUE(s.pendingScan->has_value());
    ASSERT_TRUE(waitUntil([&] { return shownSheet() != nullptr; }));
    settle();
    EXPECT_GE(walkEveryStop(*shownSheet(), "access sheet"), 2u);
    s.pendingScan.set(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return window->shell().sheet() == nullptr; }));
}

// The alerts that ask before an uninstall (the application still runs) and before a quarantine, and the one that
// asks before removing a startup item of the account.
TEST_F(SheetKeyboardTest, EveryStopOfTheUninstallAndQuarantineAlertsShowsItsRing) {
    runningApplications = {"org.example.editor"};
    AppStore& s = makeStore(R"({"completedIntroduction": true})");
    openWindow(s);
    const auto walkAlert = [&](const std::string& what) {
        ASSERT_TRUE(waitUntil([&] { return shownAlert() != nullptr; })) << what;
        QMessageBox* alert = shownAlert();
        settle();
        EXPECT_GE(walkEveryStop(*alert, what), 2u);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return shownAlert() == nullptr && !*s.nativeDialogOpen && !s.cleanupBusy(); }))
            << what;
        settle();
    };

    corvand::InstalledApplication app;
    app.path = (folder / "home" / "editor.desktop").string();
    app.name = "R&D Editor";
    app.bundleID = "org.example.editor";
    app.installPaths = {app.path};
    app.installBytes = {100};
    s.stageApp(app);
    walkAlert("uninstall alert");

    corvand::StartupItem item;
    item.label = "sync.service";
    item.path = (folder / "root" / "etc" / "systemd" / "system" / "sync.service").string();
    item.scope = corvand::StartupItem::Scope::system;
    s.helperStatus.set(HelperStatus::enabled);
    s.removeStartupItem(item);
    walkAlert("quarantine alert");

    item.label = "org.example.Sync";
    item.path = (folder / "home" / ".config" / "autostart" / "org.example.Sync.desktop").string();
    item.scope = corvand::StartupItem::Scope::user;
    s.removeStartupItem(item);
    walkAlert("startup removal alert");
}
