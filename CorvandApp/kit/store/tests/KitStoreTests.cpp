/*
 * Checks the node context menu and the desktop actions against a real store, with the desktop
 * itself replaced by functions that record the URLs they are given. The menu tests first show a
 * small built scan, then trigger actions by title and look at the store's focus, its banner, the
 * clipboard or a list of staged nodes. The desktop tests check which URL reached the opener and
 * which banner followed. The recorded URLs live in one static list, so a test clears it before
 * relying on it.
 */
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QUrl>

#include <gtest/gtest.h>

#include "common/Paths.h"
#include "kit/KitEnvironment.h"
#include "kit/store/DesktopActions.h"
#include "kit/store/NodeContext.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    // A dash stands for a separator, so one list of strings can check both the titles and the
    // place of the line between them.
    for (QAction* action : menu.actions()) out.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return out;
}

// Returns null when no item has the title; callers use the result directly, so a renamed item
// crashes the test instead of failing an expectation.
QAction* actionNamed(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions())
        if (action->text() == title) return action;
    return nullptr;
}

class NodeContextTest : public StoreTest {
protected:
    // A shown scan of /root with a folder "docs" holding one file.
    void showScan(AppStore& s) {
        corvand::testing::TreeBuilder builder("/root");
        docs = builder.folder(builder.root(), "docs");
        file = builder.file(docs, "a.txt", 100);
        auto tree = builder.finish();
        corvand::FileNode* root = builder.root();
        // The scan must have a value here, because the menu's staleness check asks for one;
        // without it "Focus Here" and "Add to Cleanup" would do nothing. The focus starts at the
        // root, so a later move to docs is visible.
        s.scan.set(corvand::ScanResult::make(std::move(tree), root, 0.1, {}, false, std::nullopt));
        s.focus.set(root);
    }
    corvand::FileNode* docs = nullptr;
    corvand::FileNode* file = nullptr;
};

} // namespace

TEST_F(NodeContextTest, FilesAndFoldersListTheirItemsInOrder) {
    AppStore& s = makeStore();
    showScan(s);
    const std::vector<std::string> fileItems = {"Open", "Show in Files", "Quick Look", "Copy Path", "—",
                                                "Add to Cleanup"};
    const std::vector<std::string> folderItems = {"Open",      "Show in Files", "Quick Look", "Focus Here",
                                                  "Copy Path", "—",             "Add to Cleanup"};
    QMenu fileMenu, folderMenu;
    // No stage function is passed, so the default empty one applies and "Add to Cleanup" is
    // expected to be disabled.
    addNodeContextItems(fileMenu, s, *file);
    addNodeContextItems(folderMenu, s, *docs);
    EXPECT_EQ(titles(fileMenu), fileItems);
    EXPECT_EQ(titles(folderMenu), folderItems);
    // Only staging depends on something the application may lack.
    for (QAction* action : folderMenu.actions())
        EXPECT_EQ(action->isEnabled(), action->text() != "Add to Cleanup") << action->text().toStdString();
}

TEST_F(NodeContextTest, ActionsReachTheStoreAndTheClipboard) {
    AppStore& s = makeStore();
    showScan(s);
    std::vector<std::pair<std::string, std::string>> staged;
    QMenu menu;
    // The staged path is copied out at once, so the later check does not depend on the node.
    addNodeContextItems(menu, s, *docs, [&](corvand::FileNode& node, const std::string& reason) {
        staged.emplace_back(node.path(), reason);
    });

    actionNamed(menu, "Copy Path")->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "/root/docs");
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "Path copied");
    EXPECT_TRUE(*s.bannerTransient);

    actionNamed(menu, "Focus Here")->trigger();
    EXPECT_EQ(*s.focus, docs);

    ASSERT_TRUE(actionNamed(menu, "Add to Cleanup")->isEnabled());
    actionNamed(menu, "Add to Cleanup")->trigger();
    ASSERT_EQ(staged.size(), 1u);
    EXPECT_EQ(staged[0], std::make_pair(std::string("/root/docs"), std::string("Selected in Explore")));
}

TEST_F(NodeContextTest, AMenuOfADiscardedScanDoesNothingWithItsNode) {
    AppStore& s = makeStore();
    showScan(s);
    int staged = 0;
    QMenu menu;
    addNodeContextItems(menu, s, *docs, [&](corvand::FileNode&, const std::string&) { ++staged; });
    // The menu was filled while the scan was shown, so its actions still hold the pointer to docs.
    // Once the scan is discarded the check fails, and neither drill nor the stage function is
    // reached.
    s.discardScan();
    actionNamed(menu, "Focus Here")->trigger();
    actionNamed(menu, "Add to Cleanup")->trigger();
    EXPECT_EQ(*s.focus, nullptr);
    EXPECT_EQ(staged, 0);
}

TEST(DesktopActions, RevealFallsBackToTheParentFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"/home/a/file.txt", "/home/a"}, {"/home/a/dir/", "/home/a"}, {"/top", "/"}, {"/", "/"}, {"name", "/"},
    };
    for (const auto& [path, parent] : cases) EXPECT_EQ(revealFallbackFolder(path), parent) << path;
    // A bare "#" would start a URL fragment and cut the name short, so it must appear as %23;
    // toString leaves the space readable by default.
    EXPECT_EQ(fileUrl("/tmp/a b#c").toString().toStdString(), "file:///tmp/a b%23c");
}

// Openers standing in for the desktop: one that takes everything, one with no handler at all.
static std::vector<QUrl> opened;
// DesktopOpener is a plain function pointer and a lambda with captures cannot convert to one,
// which is why the calls are recorded in a static list.
static bool takes(const QUrl& url) {
    opened.push_back(url);
    return true;
}
static bool refuses(const QUrl& url) {
    opened.push_back(url);
    return false;
}

TEST_F(StoreTest, OpenAndShowInFilesSayWhenTheDesktopHasNothingToUse) {
    AppStore& s = makeStore();
    opened.clear();
    EXPECT_TRUE(openItem(s, "/data/report.pdf", &takes));
    EXPECT_FALSE(s.banner->has_value());
    // The line break in the name must reach the banner as a visible backslash and "n", so that the
    // notice stays on one line.
    EXPECT_FALSE(openItem(s, "/data/two\nlines.pdf", &refuses));
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "No application is set up to open \u201ctwo\\nlines.pdf\u201d.");
    s.banner.set(std::nullopt);

    // Without a file manager on the bus, Show in Files opens the parent folder; when even that fails, it says so.
    opened.clear();
    revealInFiles(s, "/data/photos/cat.jpg", &refuses);
    // The fallback may run only once the bus call has failed, after revealInFiles has returned, so
    // the test waits for the banner.
    ASSERT_TRUE(waitUntil([&] { return s.banner->has_value(); }));
    EXPECT_EQ(**s.banner, "No file manager is available to show \u201ccat.jpg\u201d.");
    ASSERT_FALSE(opened.empty());
    // The last URL tried is the parent folder, not the picture itself.
    EXPECT_EQ(opened.back(), QUrl::fromLocalFile("/data/photos"));
}

TEST_F(StoreTest, OpenAndShowInFilesRefuseAPathTooLongForTheSystem) {
    AppStore& s = makeStore();
    // A deep item the scanner reached relative to its parents: its full path is one byte too many for the system.
    const std::string longest = "/data/" + std::string(corvand::kSystemPathBytes - 7, 'd');
    const std::string tooLong = longest + "x";
    ASSERT_EQ(tooLong.size(), corvand::kSystemPathBytes);

    opened.clear();
    EXPECT_FALSE(openItem(s, tooLong, &takes));
    revealInFiles(s, tooLong, &takes);
    // The opener given here would accept anything, so an empty list shows that both calls stopped
    // before reaching it.
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "This item\u2019s path is too long for the system to act on.");

    // One byte shorter is still the desktop's to open.
    s.banner.set(std::nullopt);
    EXPECT_TRUE(openItem(s, longest, &takes));
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_FALSE(s.banner->has_value());
}
