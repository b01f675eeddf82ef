/*
 * Checks the input side's decisions as plain tables: clicks, keys and menus go in as values, and
 * an action or a list of entries comes out, with no scene, camera or window involved. Each test
 * calls the decision functions directly and compares their results. The click and menu tests build
 * a small tree first, because the outcome depends on whether the item's node is a folder or a file
 * and on whether the box is folded.
 */
#include <gtest/gtest.h>

#include "diskmap/engine/MapInput.h"
#include "diskmap/engine/tests/Fixtures.h"

using namespace vellumin::diskmap;
using namespace vellumin::diskmap::testing;
using corvand::testing::TreeBuilder;
using Role = MapItem::Role;

TEST(MapInput, ClickTable) {
    TreeBuilder b("/i");
    auto* folder = b.folder(b.root(), "folder");
    auto* file = b.file(folder, "file", 10);
    // The items hold bare node pointers, so the finished tree has to stay in scope until the last
    // case has run.
    auto tree = b.finish();
    MapItem onFolder = item(folder, Role::block, 0, 0, 1, 1);
    MapItem onFile = item(file, Role::block, 0, 0, 1, 1);
    MapItem folded = onFolder;
    // Same node as onFolder, so the non-zero rest alone turns a double click from drillTarget into
    // drillFolded.
    folded.rest = 3;
    struct Case {
        int count;
        std::optional<MapItem> item;
        bool ctrl, shift;
        ClickAction action;
        bool extend;
    };
    // On empty floor a plain click clears the selection, but with ctrl it does nothing, so a
    // missed ctrl-click keeps the picks. The count of 3 on a folder shows that a third click still
    // drills.
    const Case cases[] = {
        {1, std::nullopt, false, false, ClickAction::clearSelection, false},
        {1, std::nullopt, true, false, ClickAction::none, false},
        {1, onFolder, false, false, ClickAction::pick, false},
        {1, onFile, true, false, ClickAction::pick, true},
        {1, onFile, false, true, ClickAction::pick, true},
        {2, std::nullopt, false, false, ClickAction::drillParent, false},
        {2, folded, false, false, ClickAction::drillFolded, false},
        {3, onFolder, false, false, ClickAction::drillTarget, false},
        {2, onFile, false, false, ClickAction::previewTarget, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Click click = decideClick(c.count, c.item, c.ctrl, c.shift);
        EXPECT_EQ(click.action, c.action) << i;
        EXPECT_EQ(click.extend, c.extend) << i;
    }
}

TEST(MapInput, KeyTableAndSelectionMoves) {
    EXPECT_EQ(decideKey(MapKey::enter, false), KeyAction::drillSelection);
    EXPECT_EQ(decideKey(MapKey::right, false), KeyAction::drillSelection);
    EXPECT_EQ(decideKey(MapKey::space, false), KeyAction::previewSelection);
    // The flag decides this key: with false the press is passed on, with true it stages the picks.
    EXPECT_EQ(decideKey(MapKey::erase, false), KeyAction::pass);
    EXPECT_EQ(decideKey(MapKey::erase, true), KeyAction::stagePicks);
    EXPECT_EQ(decideKey(MapKey::escape, false), KeyAction::escape);
    EXPECT_EQ(decideKey(MapKey::left, false), KeyAction::drillParent);
    EXPECT_EQ(decideKey(MapKey::other, true), KeyAction::pass);
    using S = std::optional<size_t>;
    // With nothing selected among 4 entries, next starts at 0 and previous at 3. The ends hold
    // instead of wrapping: back from 0 stays 0, on from 3 stays 3.
    EXPECT_EQ(moveSelection(KeyAction::selectNext, std::nullopt, 4), S{0});
    EXPECT_EQ(moveSelection(KeyAction::selectPrevious, std::nullopt, 4), S{3});
    EXPECT_EQ(moveSelection(KeyAction::selectPrevious, 0, 4), S{0});
    EXPECT_EQ(moveSelection(KeyAction::selectNext, 3, 4), S{3});
    EXPECT_EQ(moveSelection(KeyAction::selectNext, 1, 4), S{2});
    // An empty list yields no index, not 0.
    EXPECT_EQ(moveSelection(KeyAction::selectNext, std::nullopt, 0), S{});
}

TEST(MapInput, MenuTable) {
    TreeBuilder b("/m");
    auto* folder = b.folder(b.root(), "folder");
    auto* file = b.file(folder, "file", 10);
    auto tree = b.finish();
    // A separator becomes "-", so the comparison covers its position as well as the titles.
    auto titles = [](const std::vector<MenuEntry>& entries) {
        std::vector<std::string> out;
        for (const auto& e : entries) out.push_back(e.action == MenuAction::separator ? "-" : e.title);
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(titles(menuEntries(item(folder, Role::block, 0, 0, 1, 1), false, 1)),
              (V{"Go Inside", "Quick Look", "Show in Files", "Open", "Copy Path", "-", "Add to Cleanup"}));
    EXPECT_EQ(titles(menuEntries(item(folder, Role::region, 0, 0, 1, 1), true, 3)),
              (V{"Go Inside", "Quick Look", "Show in Files", "Open", "Copy Path", "-", "Add Matching Files to Cleanup",
                 "Add 3 Items to Cleanup"}));
    // The flag is true here as in the region case, yet a file gets no entry for matching files.
    EXPECT_EQ(titles(menuEntries(item(file, Role::block, 0, 0, 1, 1), true, 1)),
              (V{"Quick Look", "Show in Files", "Open", "Copy Path", "-", "Add to Cleanup"}));
    MapItem folded = item(folder, Role::block, 0, 0, 1, 1);
    folded.rest = 2;
    EXPECT_TRUE(menuEntries(folded, true, 1).empty());
}
