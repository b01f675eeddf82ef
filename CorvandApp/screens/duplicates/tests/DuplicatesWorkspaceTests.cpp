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

// The progress line names the file being read as every name is shown: a name spelling an escape in plain ASCII and
// one holding the byte it names never read alike.
TEST_F(WorkspaceTest, TheProgressLineShowsNamesAsEveryNameIsShown) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    scanned(s);
    s.duplicateBusy.set(true);
    const std::pair<std::string, QString> lines[] = {
        {std::string("Checking caf") + '\\' + "xe9.txt", QStringLiteral("Checking caf\\\\xe9.txt")},
        {std::string("Checking caf") + char(0xe9) + ".txt", QStringLiteral("Checking caf\\xe9.txt")},
        {std::string("Verifying two\nlines"), QStringLiteral("Verifying two\\nlines")},
    };
    for (const auto& [progress, shown] : lines) {
        s.duplicateProgress.set(progress);
        screen.flush();
        ASSERT_EQ(duplicatesState(s), DuplicatesState::searching);
        EXPECT_TRUE(shows(screen, shown)) << progress;
    }
    s.duplicateBusy.set(false);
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

namespace {

// The data folder, and so the home Trash, inside the scanned tree for the length of a test.
struct DataFolder {
    explicit DataFolder(const fs::path& path) { setenv("XDG_DATA_HOME", path.c_str(), 1); }
    ~DataFolder() { unsetenv("XDG_DATA_HOME"); }
};

void writeCopy(const fs::path& path, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(2'000'000, fill);
}

// Redraws the screen and lets the replaced cards go, so only what is shown now is read.
void settle(DuplicatesWorkspace& screen) {
    screen.flush();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The real "Keep" buttons of the open cards, by accessible name.
QStringList keepButtons(QWidget& screen) {
    QStringList names;
    for (QAbstractButton* b : screen.findChildren<QAbstractButton*>())
        if (b->text() == "Keep") names << b->accessibleName();
    return names;
}

QAbstractButton* keepButton(QWidget& screen, const std::string& path) {
    for (QAbstractButton* b : screen.findChildren<QAbstractButton*>())
        if (b->text() == "Keep" && b->accessibleName() == QString::fromStdString("Keep " + path + " instead"))
            return b;
    return nullptr;
}

} // namespace

// Copies in the Trash are on their way out: no "Keep" on them, no share of "extra copies", and a group whose only
// extra copy is in the Trash has no card.
TEST_F(WorkspaceTest, CopiesInTheTrashAreNeitherKeptNorCountedAsExtra) {
    const fs::path root = folder / "home" / "tree";
    const DataFolder data(root / ".local" / "share");
    const fs::path trash = root / ".local" / "share" / "Trash" / "files";
    writeCopy(root / "Documents" / "r.bin", 'r');
    writeCopy(root / "Work" / "r.bin", 'r');
    writeCopy(trash / "r.bin", 'r');
    writeCopy(root / "Notes" / "n.bin", 'n');
    writeCopy(trash / "n.bin", 'n');
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    screen.resize(1000, 800);
    screen.show();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    settle(screen);
    ASSERT_NE(screen.startButton(), nullptr);
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *s.duplicateSearched && !*s.duplicateBusy; }));
    settle(screen);

    const corvand::FileNode* work = (*s.scan)->root->descendant((root / "Work" / "r.bin").string());
    ASSERT_NE(work, nullptr);
    const QString oneCopy = QString::fromStdString(corvand::formatBytes(work->allocated()));
    EXPECT_TRUE(shows(screen, "1 group \u00B7 " + oneCopy + " in extra copies"));
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/r.bin"));
    EXPECT_FALSE(shows(screen, "n.bin"));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);

    screen.toggle(s.duplicateGroups->front().id);
    settle(screen);
    const std::string kept = (root / "Documents" / "r.bin").string();
    const std::string other = (root / "Work" / "r.bin").string();
    EXPECT_EQ(keepButtons(screen),
              (QStringList{QString::fromStdString("Keeping " + kept), QString::fromStdString("Keep " + other + " instead")}));
    EXPECT_TRUE(shows(screen, "In the Trash"));

    // "Add Extras" stages the other copy outside the Trash only.
    QAbstractButton* extras = button(screen, "Add Extras");
    ASSERT_NE(extras, nullptr);
    QTest::mouseClick(extras, Qt::LeftButton);
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ(s.queue->front().path, other);
}

// "Check Again" keeps the copy the user chose; a search never shows a copy queued for cleanup as the one kept.
TEST_F(WorkspaceTest, ANewSearchKeepsTheChosenCopyAndNeverKeepsAQueuedOne) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    screen.resize(1000, 800);
    screen.show();
    const std::string root = scanned(s);
    settle(screen);
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *s.duplicateSearched && !*s.duplicateBusy; }));
    settle(screen);
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));

    screen.toggle(s.duplicateGroups->front().id);
    settle(screen);
    QAbstractButton* keep = keepButton(screen, root + "/b/a copy.bin");
    ASSERT_NE(keep, nullptr);
    QTest::mouseClick(keep, Qt::LeftButton);
    settle(screen);
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/b/a copy.bin"));

    QTest::mouseClick(screen.toolbarButton(), Qt::LeftButton); // "Check Again"
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy && !s.duplicateGroups->empty(); }));
    settle(screen);
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/b/a copy.bin"));
    EXPECT_FALSE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));

    // The copy a search would suggest is queued; a new scan forgets the choice, and its search keeps another copy.
    s.stage(*(*s.scan)->root->descendant(root + "/Documents/a.bin"), "Selected in Explore");
    ASSERT_EQ(s.queue->size(), 1u);
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    settle(screen);
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *s.duplicateSearched && !*s.duplicateBusy; }));
    settle(screen);
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Downloads/a.bin"));
    EXPECT_FALSE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));
}

// "Keep" on a copy already queued for cleanup is refused with a word, never silently; the keeper stays.
TEST_F(WorkspaceTest, KeepOnAQueuedCopySaysWhyNothingChanged) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    screen.resize(1000, 800);
    screen.show();
    const std::string root = scanned(s);
    settle(screen);
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *s.duplicateSearched && !*s.duplicateBusy; }));
    settle(screen);
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const std::string id = s.duplicateGroups->front().id;
    screen.toggle(id);
    settle(screen);
    QAbstractButton* extras = button(screen, "Add Extras");
    ASSERT_NE(extras, nullptr);
    QTest::mouseClick(extras, Qt::LeftButton);
    settle(screen);
    ASSERT_EQ(s.queue->size(), 2u);
    s.banner.set(std::nullopt);

    QAbstractButton* keep = keepButton(screen, root + "/b/a copy.bin");
    ASSERT_NE(keep, nullptr);
    ASSERT_TRUE(keep->isEnabled());
    QTest::mouseClick(keep, Qt::LeftButton);
    settle(screen);
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "Remove this item from cleanup before keeping it.");
    EXPECT_EQ(s.keeperPath(s.duplicateGroups->front()), root + "/Documents/a.bin");
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));
}

// A kept copy removed outside Vellumin is no longer named once the screen is shown again: the group keeps another
// copy, or goes when no extra copy is left, and a notice says what was taken off.
TEST_F(WorkspaceTest, AKeeperRemovedOutsideIsNotNamedWhenTheScreenIsShownAgain) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    DuplicatesWorkspace screen(s, env);
    screen.resize(1000, 800);
    screen.show();
    const std::string root = scanned(s);
    settle(screen);
    QTest::mouseClick(screen.startButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return *s.duplicateSearched && !*s.duplicateBusy; }));
    settle(screen);
    EXPECT_TRUE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));

    fs::remove(root + "/Documents/a.bin");
    screen.hide();
    screen.show();
    settle(screen);
    EXPECT_FALSE(shows(screen, "3 copies \u00B7 2 MB each \u00B7 keeping ~/tree/Documents/a.bin"));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const std::string kept = s.keeperPath(s.duplicateGroups->front());
    EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(shows(screen, "2 copies \u00B7 2 MB each \u00B7 keeping ~/tree/" +
                                  QString::fromStdString(kept.substr(root.size() + 1))));
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "a.bin is no longer there, so it was taken off the list.");
}
