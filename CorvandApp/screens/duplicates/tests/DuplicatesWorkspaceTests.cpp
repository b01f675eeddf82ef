// The Duplicates workspace over a real scanned tree: every state, the toolbar, the group list and its keeper rows.

#include <fstream>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>

#include "duplicates/DuplicatesTexts.h"
#include "duplicates/DuplicatesWorkspace.h"
#include "common/Format.h"
#include "kit/Buttons.h"
#include "kit/KitAssets.h"
#include "kit/Cards.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "testing/EventLoop.h"
#include "testing/KitTexts.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::duplicates;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

class WorkspaceTest : public StoreTest {
protected:
    std::string scanned(AppStore& s) {
        const fs::path root = folder / "home" / "tree";
        for (const char* name : {"Documents/a.bin", "Downloads/a.bin", "b/a copy.bin"}) {
            fs::create_directories((root / name).parent_path());
            std::ofstream(root / name, std::ios::binary) << std::string(2'000'000, 'a');
        }
        s.scanRoot(root.string());
        EXPECT_TRUE(waitForScan());
        return root.string();
    }
    std::vector<QString> texts(QWidget& w) { return kitTexts(w); }
    bool shows(QWidget& w, const QString& text) { return showsText(w, text); }
    QAbstractButton* button(QWidget& w, const QString& text) {
        for (QAbstractButton* b : w.findChildren<QAbstractButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
};

} // namespace

TEST_F(WorkspaceTest, EveryStateFromNoScanToResultsAndStopped) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    EXPECT_EQ(duplicatesState(s), DuplicatesState::startNoScan);
    ASSERT_NE(screen.startButton(), nullptr);
    EXPECT_EQ(screen.startButton()->text(), "Scan Computer");

    const std::string root = scanned(s);
    screen.flush();
    EXPECT_EQ(duplicatesState(s), DuplicatesState::startReady);
    EXPECT_EQ(screen.startButton()->text(), "Find Duplicates");
    s.minimumMB.set(25);
    EXPECT_EQ(heroDetail(s), "Compare files of at least 25 MB in tree. Vellumin suggests the original to keep; you "
                             "choose.");
    s.minimumMB.set(1);

    screen.startButton()->click();
    screen.flush();
    EXPECT_EQ(duplicatesState(s), DuplicatesState::searching);
    EXPECT_EQ(screen.toolbarButton()->text(), "Stop");
    EXPECT_FALSE(screen.minimumButton()->isEnabled());
    EXPECT_EQ(screen.addAllButton(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    screen.flush();
    EXPECT_EQ(duplicatesState(s), DuplicatesState::results);
    EXPECT_EQ(screen.toolbarButton()->text(), "Check Again");
    ASSERT_NE(screen.addAllButton(), nullptr);
    const corvand::DuplicateGroup group = s.duplicateGroups->front();
    EXPECT_TRUE(shows(screen, "1 group \u00B7 " + QString::fromStdString(corvand::formatBytes(group.candidateBytes())) +
                                  " in extra copies"));
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));

    // Open the card, keep another copy: the header and the saving follow.
    screen.toggle(group.id);
    screen.flush();
    QAbstractButton* keep = nullptr;
    for (QAbstractButton* b : screen.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromStdString("Keep " + root + "/b/a copy.bin instead")) keep = b;
    ASSERT_NE(keep, nullptr);
    keep->click();
    screen.flush();
    EXPECT_EQ(s.keepers->at(group.id), root + "/b/a copy.bin");
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/b/a copy.bin"));
    EXPECT_TRUE(screen.expanded().contains(group.id));
    // Each copy's path is set in the monospaced face.
    int paths = 0;
    for (QWidget* child : screen.findChildren<QWidget*>())
        if (auto* text = dynamic_cast<KitText*>(child); text && text->text().startsWith("~/tree/")) {
            ++paths;
            EXPECT_EQ(text->style().design, FontDesign::monospaced) << text->text().toStdString();
        }
    EXPECT_GE(paths, 3); // a card replaced by the last redraw may still wait for its deletion

    // "Add Extras" stages the two other copies.
    button(screen, "Add Extras")->click();
    EXPECT_EQ(s.queue->size(), 2u);
    s.queue.set({});

    // Stopping "Check Again" says the search was stopped, never "No duplicates found".
    screen.toolbarButton()->click();
    screen.flush();
    screen.toolbarButton()->click(); // Stop
    screen.flush();
    EXPECT_EQ(duplicatesState(s), DuplicatesState::stopped);
    EXPECT_TRUE(shows(screen, "Search stopped"));
    EXPECT_FALSE(shows(screen, "No duplicates found"));
    // The card stays open when the group is found again.
    screen.toolbarButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    screen.flush();
    EXPECT_TRUE(screen.expanded().contains(group.id));
}

TEST_F(WorkspaceTest, NothingFoundAndButtonsDisabledWhileACleanupRuns) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    const fs::path root = folder / "home" / "plain";
    fs::create_directories(root);
    std::ofstream(root / "one") << std::string(2'000'000, '1');
    std::ofstream(root / "two") << std::string(2'000'000, '2');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    DuplicatesWorkspace screen(s, env);
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    screen.flush();
    EXPECT_EQ(duplicatesState(s), DuplicatesState::nothingFound);
    EXPECT_TRUE(shows(screen, "No duplicates found"));
    const auto token = s.beginCleanup();
    ASSERT_TRUE(token);
    screen.flush();
    EXPECT_FALSE(screen.toolbarButton()->isEnabled());
    s.endCleanup(*token);
    screen.flush();
    EXPECT_TRUE(screen.toolbarButton()->isEnabled());
    EXPECT_EQ(summaryLine(1204, 0), "1,204 groups \u00B7 0 B in extra copies");
}

// The hero's "Minimum Size" menu is one exclusive choice that shows the size in use, however it was set.
TEST_F(WorkspaceTest, MinimumSizeMenuMarksTheCurrentSize) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    scanned(s);
    screen.resize(1000, 800);
    screen.show();
    screen.flush();
    const auto open = [&]() -> QMenu* {
        screen.flush();
        QAbstractButton* minimum = button(screen, "Minimum Size");
        if (!minimum) return nullptr;
        QTest::mouseClick(minimum, Qt::LeftButton);
        return qobject_cast<QMenu*>(QApplication::activePopupWidget());
    };
    const auto checked = [](QMenu& menu) {
        QStringList marked;
        for (QAction* action : menu.actions()) {
            EXPECT_TRUE(action->isCheckable()) << action->text().toStdString();
            if (action->isChecked()) marked << action->text();
        }
        return marked;
    };

    QMenu* menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(checked(*menu), QStringList{"Files at least 1 MB"});
    QAction* choice = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == "Files at least 25 MB") choice = action;
    ASSERT_NE(choice, nullptr);
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choice).center());
    EXPECT_EQ(*s.minimumMB, 25);

    menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(checked(*menu), QStringList{"Files at least 25 MB"});
    menu->close();

    s.minimumMB.set(37); // the toolbar's slider sets sizes the menu does not list
    menu = open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(checked(*menu), QStringList{});
    menu->close();
}
