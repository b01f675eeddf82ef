/*
 * Checks the inspector against a small scan built in memory. The first tests call the model
 * functions directly and compare their lists, sizes and shares with a plain reference or with
 * numbers taken from the tree. The later ones build the real panel, change the store and press its
 * buttons. The panel rebuilds on a later turn of the event loop, so those tests call flush() after
 * a store change and before they look for a button.
 */
#include <algorithm>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>

#include "inspector/InspectorModel.h"
#include "inspector/InspectorView.h"
#include "kit/KitEnvironment.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using corvand::FileNode;
using corvand::testing::TreeBuilder;

namespace {

// What a full stable sort would give: the reference the partial selection must match.
std::vector<FileNode*> referenceLargest(const AppStore& s, const FileNode& node, size_t limit) {
    // Equal sizes keep the order in which remainingChildren() returns them, so a selection that
    // breaks ties differently fails the comparison.
    auto children = s.remainingChildren(node);
    std::stable_sort(children.begin(), children.end(), [&s](FileNode* a, FileNode* b) {
        return s.fullBytes(*a, *s.onDisk) > s.fullBytes(*b, *s.onDisk);
    });
    if (children.size() > limit) children.resize(limit);
    return children;
}

std::vector<std::string> names(const std::vector<FileNode*>& nodes) {
    std::vector<std::string> out;
    for (auto* n : nodes) out.emplace_back(n->name());
    return out;
}

// Supplies the scan that most of these tests share; load() puts it in the store and makes its root
// the focus, with nothing selected.
class InspectorTest : public StoreTest {
protected:
    // /root with twelve files: sizes repeat so that ties occur in both size choices, plus a folder "sub" holding two
    // files.
    void load(AppStore& s) {
        TreeBuilder b("/root");
        // 5000 occurs three times, 9000 and 100 twice each.
        const int64_t sizes[] = {5000, 100, 5000, 9000, 100, 300, 5000, 7000, 1, 9000, 4097, 4096};
        for (int i = 0; i < 12; ++i) {
            std::string name = "f";
            name += std::to_string(i); // appended, not prefixed: g++ 12 at -O3 misreads the latter (-Wrestrict)
            b.file(b.root(), name, sizes[i]);
        }
        FileNode* sub = b.folder(b.root(), "sub");
        b.file(sub, "a", 20000);
        b.file(sub, "b", 3000);
        tree = b.finish();
        s.scan.set(corvand::ScanResult::make(tree, tree->root(), 1, {}, false, std::nullopt));
        s.focus.set(tree->root());
    }
    // Kept as a member so that the tests can look up nodes after load() has returned.
    corvand::FileTreePtr tree;
};

} // namespace

TEST_F(InspectorTest, LargestInsideIsTheStableTopEightInBothSizeChoices) {
    AppStore& s = makeStore();
    load(s);
    FileNode* root = tree->root();
    for (bool onDisk : {true, false}) {
        s.onDisk.set(onDisk);
        const auto top = largestInside(s, *root);
        // The root has thirteen children, the twelve files and "sub", so the limit of eight really
        // cuts the list.
        ASSERT_EQ(top.size(), 8u);
        EXPECT_EQ(names(top), names(referenceLargest(s, *root, 8))) << onDisk;
        // "sub" holds 20000 + 3000 = 23000 logical bytes, well above the largest single file at
        // 9000.
        EXPECT_EQ(names(top).front(), "sub");
        for (size_t i = 1; i < top.size(); ++i)
            EXPECT_GE(s.fullBytes(*top[i - 1], onDisk), s.fullBytes(*top[i], onDisk));
    }
    // Fewer children than the limit: all of them.
    EXPECT_EQ(largestInside(s, *root->descendant("/root/sub")).size(), 2u);
    // A file has no children, so its list is empty.
    EXPECT_TRUE(largestInside(s, *root->descendant("/root/f0")).empty());
}

TEST_F(InspectorTest, RecordedRemovalsDropFromTheListTheSizesAndTheShare) {
    AppStore& s = makeStore();
    load(s);
    FileNode* root = tree->root();
    FileNode* sub = root->descendant("/root/sub");
    const int64_t rootBefore = s.fullBytes(*root, true);
    const int64_t subBefore = s.fullBytes(*sub, true);
    // Read before the removal is recorded, since the checks below need the size that "a" had in
    // the scan.
    const int64_t removed = root->descendant("/root/sub/a")->allocated();

    s.forgetRemoved({"/root/sub/a"});
    EXPECT_EQ(s.fullBytes(*sub, true), subBefore - removed);
    EXPECT_EQ(s.fullBytes(*root, true), rootBefore - removed);
    const auto inside = largestInside(s, *sub);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside.front()->name(), "b");
    const auto top = largestInside(s, *root);
    EXPECT_EQ(names(top), names(referenceLargest(s, *root, 8)));
    // Only the 3000 bytes of "b" are left in "sub", against 9000 for f3 and f9.
    EXPECT_NE(names(top).front(), "sub"); // no longer the largest

    const InspectorSizes sizes = inspectorSizes(s, *sub);
    EXPECT_EQ(sizes.onDisk, subBefore - removed);
    // The node keeps its scanned total and the store takes recorded removals off when asked, so
    // the expected value subtracts the 20000 bytes of "a" from the node's own figure.
    EXPECT_EQ(sizes.logical, sub->logical() - 20000);
    EXPECT_EQ(s.fullCounts(*sub).files, 1);
}

TEST_F(InspectorTest, ShareOfScanIsUnlocalisedAndAbsentWithoutATotal) {
    AppStore& s = makeStore();
    EXPECT_FALSE(inspectedNode(s));
    load(s);
    FileNode* root = tree->root();
    EXPECT_EQ(inspectedNode(s), root); // the focus, with nothing selected
    EXPECT_EQ(shareOfScan(s, *root), "100.0% of scan");
    s.onDisk.set(false);
    // The files add up to 71694 logical bytes; if folders add none of their own, "a" has 20000 of
    // them, about 27.9%.
    const double expected = 100.0 * 20000 / static_cast<double>(root->logical());
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%% of scan", expected);
    EXPECT_EQ(shareOfScan(s, *root->descendant("/root/sub/a")), std::string(text));

    FileNode* file = root->descendant("/root/f3");
    s.selection.set(file);
    EXPECT_EQ(inspectedNode(s), file);

    // A scan whose total is 0 shows no share.
    TreeBuilder empty("/empty");
    auto emptyTree = empty.finish();
    s.scan.set(corvand::ScanResult::make(emptyTree, emptyTree->root(), 1, {}, false, std::nullopt));
    EXPECT_FALSE(shareOfScan(s, *emptyTree->root()).has_value());
}

TEST_F(InspectorTest, ThePanelFollowsTheSelectionAndOffersFocusOnlyForAnotherFolder) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    InspectorView view(s, env);
    EXPECT_TRUE(view.findChildren<QAbstractButton*>().isEmpty()); // nothing to show
    load(s);
    // Setting the store only schedules a rebuild; without this call the search below would still
    // see the empty panel.
    view.flush();
    // Searches afresh on each call, because a rebuild replaces the buttons and a pointer kept from
    // before it would be stale.
    auto button = [&view](const QString& text) -> QAbstractButton* {
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->text() == text) return b;
        return nullptr;
    };
    ASSERT_TRUE(button("Focus"));
    EXPECT_FALSE(button("Focus")->isEnabled()); // the focus itself
    s.selection.set(tree->root()->descendant("/root/sub"));
    view.flush();
    EXPECT_TRUE(button("Focus")->isEnabled());
    button("Focus")->click();
    // Needs no flush(): the click changes the store itself, and only the panel's content lags
    // behind.
    EXPECT_EQ(*s.focus, tree->root()->descendant("/root/sub"));
    s.selection.set(tree->root()->descendant("/root/f0"));
    view.flush();
    EXPECT_FALSE(button("Focus")->isEnabled()); // a file
    EXPECT_TRUE(button("Add to Cleanup")->isEnabled());
}

// "Copy Path" leaves the item's path on the clipboard byte for byte, a name that is not UTF-8 included, and says so.
TEST_F(InspectorTest, CopyPathCopiesThePathsOwnBytes) {
    AppStore& s = makeStore();
    KitEnvironment env(std::make_shared<KitAssets>(""));
    InspectorView view(s, env);
    view.resize(300, 700);
    // The panel is sized and shown so that its buttons are laid out and the simulated mouse click
    // below has a real place to land.
    view.show();
    TreeBuilder b("/root");
    // Byte e9 on its own is not valid UTF-8, so a path that went through a QString would come back
    // changed. The next folder spells the same visible name in valid UTF-8, and the two are
    // different items.
    b.folder(b.root(), "caf\xe9");           // Latin-1
    b.folder(b.root(), "caf\xc3\xa9");      // UTF-8
    tree = b.finish();
    s.scan.set(corvand::ScanResult::make(tree, tree->root(), 1, {}, false, std::nullopt));
    s.focus.set(tree->root());
    for (const std::string path : {"/root/caf\xe9", "/root/caf\xc3\xa9"}) {
        SCOPED_TRACE(path);
        s.selection.set(tree->root()->descendant(path));
        view.flush();
        QAbstractButton* copy = nullptr;
        for (auto* button : view.findChildren<QAbstractButton*>())
            if (button->text() == "Copy Path") copy = button;
        ASSERT_NE(copy, nullptr);
        // Clears what the previous pass left behind, so that an old clipboard or banner can't make
        // this pass succeed.
        QGuiApplication::clipboard()->clear();
        s.banner.set(std::nullopt);
        QTest::mouseClick(copy, Qt::LeftButton);
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(copied, nullptr);
        // Compares the raw bytes; text() would decode them first and hide a difference.
        EXPECT_EQ(copied->data(QStringLiteral("text/plain")).toStdString(), path);
        EXPECT_EQ(**s.banner, "Path copied");
    }
    // A UTF-8 path is the same text either way.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/root/caf\u00e9"));
}
