#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout/MapLayout.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::testing;
using MapLayout::Entry;

namespace {

constexpr double kNow = 1'700'000'000;

Projection logical(FileNode* root) {
    ScanControl control;
    return Projection::make(root, "", std::nullopt, false, ModifiedFilter::any, kNow, control, {});
}

// A folder holding `count` files of `size` bytes each.
FileNode* filled(TreeBuilder& b, FileNode* parent, std::string_view name, int count, int64_t size) {
    FileNode* folder = b.folder(parent, name);
    for (int i = 0; i < count; ++i) b.file(folder, "f" + std::to_string(i), size);
    return folder;
}

} // namespace

TEST(MapLayout, EffectiveDescent) {
    struct Case {
        int64_t inChild; // bytes in the child folder, out of 1,000 in the focus
        bool descends;
    };
    for (const Case c : {Case{985, true}, Case{984, false}, Case{1000, true}}) {
        TreeBuilder b("/e");
        FileNode* focus = b.folder(b.root(), "focus");
        FileNode* child = b.folder(focus, "child");
        b.file(child, "data", c.inChild);
        if (c.inChild < 1000) b.file(focus, "side", 1000 - c.inChild);
        auto tree = b.finish();
        const Projection p = logical(tree->root());
        EXPECT_EQ(MapLayout::effective(focus, p), c.descends ? child : focus) << c.inChild;
        const MapLevel level = MapLayout::make(focus, p, 10, 6);
        EXPECT_EQ(level.focus, focus);
        EXPECT_EQ(level.shown, c.descends ? child : focus);
    }
    // Never into a package, a file, or a folder without files.
    for (const char* name : {"Photos.photoslibrary", "Tool.APP", "x.framework"}) {
        TreeBuilder b("/e");
        FileNode* focus = b.folder(b.root(), "focus");
        b.file(b.folder(focus, name), "data", 1000);
        auto tree = b.finish();
        EXPECT_EQ(MapLayout::effective(focus, logical(tree->root())), focus) << name;
    }
    {
        TreeBuilder b("/e");
        FileNode* focus = b.folder(b.root(), "focus");
        b.file(focus, "only", 1000);
        auto tree = b.finish();
        EXPECT_EQ(MapLayout::effective(focus, logical(tree->root())), focus);
    }
    {
        // A chain of 70 single folders: 64 steps at most.
        TreeBuilder b("/e");
        std::vector<FileNode*> chain{b.folder(b.root(), "c0")};
        for (int i = 1; i < 70; ++i) chain.push_back(b.folder(chain.back(), "c" + std::to_string(i)));
        b.file(chain.back(), "bottom", 10);
        auto tree = b.finish();
        EXPECT_EQ(MapLayout::effective(chain[0], logical(tree->root())), chain[64]);
    }
}

TEST(MapLayout, EntriesFoldSmallItems) {
    struct Case {
        int children;
        int64_t limit;
        double share;
        size_t plain;
        int64_t folded; // items in the folded entry, 0 for none
    };
    const std::vector<Case> cases = {
        {16, 14, 0.012, 14, 2},  // 16 equal children: 14 and "2 smaller items"
        {15, 14, 0.012, 15, 0},  // 15: a folded box would hold one item, so it is listed instead
        {200, 14, 0.012, 8, 192}, // 0.5% each, below the share: 8 listed, whatever the limit
        {10, 6, 0.05, 6, 4},     // tiles
        {7, 6, 0.05, 7, 0},
        {30, 6, 0.05, 8, 22},    // 3.3% each, below 5%: 8 listed although the limit is 6
    };
    for (const Case& c : cases) {
        TreeBuilder b("/n");
        FileNode* folder = b.folder(b.root(), "f");
        for (int i = 0; i < c.children; ++i) b.file(folder, "c" + std::to_string(i), 1000);
        b.file(folder, "zero", 0); // zero-size children are neither listed nor folded
        auto tree = b.finish();
        const Projection p = logical(tree->root());
        const auto list = MapLayout::entries(folder, p, c.share, c.limit);
        ASSERT_EQ(list.size(), c.plain + (c.folded ? 1 : 0)) << c.children;
        for (size_t i = 0; i < c.plain; ++i) {
            EXPECT_EQ(list[i].rest, 0);
            EXPECT_EQ(list[i].bytes, 1000);
        }
        if (c.folded) {
            EXPECT_EQ(list.back(), (Entry{folder, 1000 * c.folded, c.folded}));
            EXPECT_EQ(MapLayout::label(folder, folder, list.back().rest, "en"), std::to_string(c.folded) + " smaller items");
        }
    }
}

TEST(MapLayout, CellsWeightsAndOrder) {
    TreeBuilder b("/c");
    FileNode* a = b.file(b.root(), "a", 10);
    FileNode* x = b.file(b.root(), "x", 10);
    FileNode* big = b.file(b.root(), "big", 1000);
    auto tree = b.finish();
    // Equal weights keep their list order; the floor lifts the tiny ones; orders run 0 … 1.
    const std::vector<Entry> list = {{a, 10, 0}, {big, 1000, 0}, {x, 10, 0}};
    const auto cells = MapLayout::cells(list, {0, 0, 10, 10}, 0.05);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_EQ(cells[0].entry.node, big);
    EXPECT_EQ(cells[1].entry.node, a);
    EXPECT_EQ(cells[2].entry.node, x);
    EXPECT_DOUBLE_EQ(cells[0].order, 0);
    EXPECT_DOUBLE_EQ(cells[1].order, 0.5);
    EXPECT_DOUBLE_EQ(cells[2].order, 1);
    const double floorWeight = 0.05 * 1020;
    EXPECT_NEAR(cells[1].rect.width * cells[1].rect.height, floorWeight / (1000 + 2 * floorWeight) * 100, 1e-9);
    EXPECT_TRUE(MapLayout::cells({}, {0, 0, 1, 1}, 0.01).empty());
    EXPECT_TRUE(MapLayout::cells({{a, 0, 0}}, {0, 0, 1, 1}, 0.01).empty());
    EXPECT_DOUBLE_EQ(MapLayout::cells({{a, 5, 0}}, {0, 0, 1, 1}, 0.01)[0].order, 0);
}

TEST(MapLayout, Labels) {
    TreeBuilder b("/l");
    FileNode* library = b.folder(b.root(), "Library");
    FileNode* caches = b.folder(library, "Caches");
    FileNode* deep = b.folder(caches, "com.example");
    b.file(deep, "blob", 10);
    auto tree = b.finish();
    EXPECT_EQ(MapLayout::label(library, library, 0), "Library");
    EXPECT_EQ(MapLayout::label(library, caches, 0), "Library \u203a Caches");
    EXPECT_EQ(MapLayout::label(library, deep, 0), "Library \u203a \u2026 \u203a com.example");
    EXPECT_EQ(MapLayout::label(library, library, 1234, "en"), "1,234 smaller items");
    // Effective targets show up in region labels.
    const Projection p = logical(tree->root());
    EXPECT_EQ(MapLayout::effective(library, p), deep);
}

TEST(MapLayout, LevelStructure) {
    TreeBuilder b("/home");
    FileNode* focus = b.folder(b.root(), "focus");
    FileNode* projects = b.folder(focus, "projects");
    std::vector<FileNode*> repos;
    for (int i = 0; i < 5; ++i) repos.push_back(filled(b, projects, "repo" + std::to_string(i), 10 + i, 40'000 - i * 1000));
    FileNode* photos = filled(b, focus, "photos", 20, 30'000);
    FileNode* app = b.folder(focus, "Editor.app");
    b.file(app, "editor", 200'000);
    b.file(app, "resources", 100'000);
    FileNode* bundle = b.folder(focus, "Viewer.app");
    b.file(filled(b, bundle, "Contents", 2, 50'000), "more", 1);
    FileNode* movie = b.file(focus, "movie.mov", 300'000);
    for (int i = 0; i < 30; ++i) b.file(focus, "small" + std::to_string(i), 100);
    b.file(focus, "empty", 0);
    auto tree = b.finish();
    const Projection p = logical(tree->root());
    const MapLevel level = MapLayout::make(focus, p, 10, 6.5);
    EXPECT_EQ(level.shown, focus);
    EXPECT_EQ(level.items().size(), level.regions.size() + level.blocks.size() + level.tiles.size());

    auto regionFor = [&](const FileNode* node) -> const MapItem* {
        for (const MapItem& r : level.regions)
            if (r.node == node) return &r;
        return nullptr;
    };
    auto blockFor = [&](const FileNode* node, bool folded = false) -> const MapItem* {
        for (const MapItem& r : level.blocks)
            if (r.node == node && (r.rest > 0) == folded) return &r;
        return nullptr;
    };
    // Folders with children get region slabs; a file and a package with files only are lone blocks.
    ASSERT_NE(regionFor(projects), nullptr);
    ASSERT_NE(regionFor(photos), nullptr);
    EXPECT_EQ(regionFor(movie), nullptr);
    EXPECT_EQ(regionFor(app), nullptr);
    ASSERT_NE(blockFor(app), nullptr);
    ASSERT_NE(blockFor(movie), nullptr);
    EXPECT_FALSE(blockFor(movie)->opens());
    EXPECT_TRUE(blockFor(app)->opens());
    // A bundle whose one "Contents" folder holds everything: effective() walks into Contents (it is no package), so
    // the bundle gets a region slab labelled with both names.
    ASSERT_NE(regionFor(bundle), nullptr);
    EXPECT_EQ(regionFor(bundle)->label, "Viewer.app \u203a Contents");
    EXPECT_EQ(regionFor(bundle)->target->name(), "Contents");

    // The 30 small files fold into one region-level block; its key carries rest; it leads nowhere.
    const MapItem* folded = blockFor(focus, true);
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->target, focus);
    EXPECT_EQ(folded->rest, 30);
    EXPECT_FALSE(folded->opens());
    EXPECT_EQ(folded->key(), (MapItem::Key{focus, true}));
    EXPECT_EQ(folded->label, "30 smaller items");
    for (const MapItem& t : level.tiles) EXPECT_NE(t.on->id, focus);

    // Regions: the shown folder's entries; branch numbers follow the region cells.
    for (const MapItem& r : level.regions) {
        EXPECT_EQ(r.role, MapItem::Role::region);
        EXPECT_DOUBLE_EQ(r.h, 0.06);
        EXPECT_FALSE(r.on);
        EXPECT_GE(r.w, 0.02);
    }
    // Block heights: the largest block 1.07, every other between 0.12 and 1.07 by the square root of its share.
    int64_t largest = 0;
    for (const MapItem& blk : level.blocks) largest = std::max(largest, blk.bytes);
    for (const MapItem& blk : level.blocks) {
        EXPECT_EQ(blk.role, MapItem::Role::block);
        EXPECT_FALSE(blk.on);
        EXPECT_NEAR(blk.h, std::sqrt(static_cast<double>(blk.bytes) / static_cast<double>(largest)) * 0.95 + 0.12, 1e-12);
        EXPECT_GE(blk.h, 0.12);
        EXPECT_LE(blk.h, 1.07 + 1e-12);
        if (blk.bytes == largest) {
            EXPECT_DOUBLE_EQ(blk.h, 1.07);
        }
        // Tiles exactly on plain folder blocks whose shorter side reaches 0.42.
        const bool tileable = blk.rest == 0 && blk.target->isDirectory() && !blk.target->isPackage() &&
                              std::min(blk.w, blk.d) >= 0.42 && !p.children(blk.target).empty();
        const auto tiles = std::count_if(level.tiles.begin(), level.tiles.end(),
                                         [&](const MapItem& t) { return t.on == blk.key() && t.branch == blk.branch; });
        EXPECT_EQ(tiles > 0, tileable) << blk.label;
    }
    ASSERT_FALSE(level.tiles.empty());
    for (const MapItem& t : level.tiles) {
        EXPECT_EQ(t.role, MapItem::Role::tile);
        ASSERT_TRUE(t.on);
        EXPECT_FALSE(t.on->rest);
        EXPECT_DOUBLE_EQ(t.h, 0.028);
        EXPECT_GE(t.w, 0.01);
        EXPECT_TRUE(t.label.find("\u203a") == std::string::npos); // tiles never show a path
        // Each tile lies on its block's footprint.
        const auto block = std::find_if(level.blocks.begin(), level.blocks.end(), [&](const MapItem& blk) { return blk.key() == *t.on; });
        ASSERT_NE(block, level.blocks.end());
        EXPECT_LE(std::fabs(t.x - block->x) + t.w / 2, block->w / 2 + 1e-9);
        EXPECT_LE(std::fabs(t.z - block->z) + t.d / 2, block->d / 2 + 1e-9);
    }
}

TEST(MapItem, RolesAndKeys) {
    EXPECT_EQ(MapItem::roleFromRawValue(1), MapItem::Role::region);
    EXPECT_EQ(MapItem::roleFromRawValue(3), MapItem::Role::tile);
    EXPECT_FALSE(MapItem::roleFromRawValue(0));
    EXPECT_FALSE(MapItem::roleFromRawValue(4));
    TreeBuilder b("/k");
    FileNode* folder = b.folder(b.root(), "f");
    auto tree = b.finish();
    MapItem plain;
    plain.node = plain.target = folder;
    MapItem folded = plain;
    folded.rest = 2;
    EXPECT_NE(plain.key(), folded.key());
    EXPECT_NE(MapItem::KeyHash{}(plain.key()), MapItem::KeyHash{}(folded.key()));
    EXPECT_TRUE(plain.opens());
    EXPECT_FALSE(folded.opens());
}

TEST(MapLayout, BlockHeightsAndEmptyLevels) {
    TreeBuilder b("/h");
    FileNode* focus = b.folder(b.root(), "focus");
    b.file(focus, "large", 4000);
    b.file(focus, "quarter", 1000);
    FileNode* file = b.file(b.root(), "lonely", 1);
    FileNode* empty = b.folder(b.root(), "empty");
    b.file(empty, "nothing", 0);
    auto tree = b.finish();
    const Projection p = logical(tree->root());
    const MapLevel level = MapLayout::make(focus, p, 10, 6);
    ASSERT_EQ(level.blocks.size(), 2u);
    EXPECT_TRUE(level.regions.empty());
    EXPECT_DOUBLE_EQ(level.blocks[0].h, 1.07);
    EXPECT_DOUBLE_EQ(level.blocks[1].h, 0.595);
    EXPECT_DOUBLE_EQ(level.blocks[0].order, 0);
    EXPECT_DOUBLE_EQ(level.blocks[1].order, 1);
    EXPECT_EQ(level.blocks[1].branch, 1);

    TreeBuilder other("/h");
    FileNode* stranger = other.folder(other.root(), "focus");
    other.file(stranger, "large", 4000);
    auto otherTree = other.finish();
    for (FileNode* node : {file, empty, stranger}) {
        const MapLevel none = MapLayout::make(node, p, 10, 6);
        EXPECT_EQ(none.shown, node);
        EXPECT_TRUE(none.items().empty());
    }
}

// A folder whose files are all empty has nothing to draw: the level says what it holds instead of leaving the board
// bare.
TEST(MapLayout, AFolderWithNothingToDrawSaysWhatItHolds) {
    struct Case {
        const char* name;
        std::function<void(TreeBuilder&, FileNode*)> fill;
        bool onDisk;
        const char* contents;
    };
    const Case cases[] = {
        {"many empty files",
         [](TreeBuilder& b, FileNode* f) {
             for (int i = 0; i < 1200; ++i) b.file(f, "e" + std::to_string(i), 0);
         },
         false, "1,200 empty files"},
        {"empty files in folders",
         [](TreeBuilder& b, FileNode* f) {
             FileNode* sub = b.folder(f, "sub");
             b.file(sub, "a", 0);
             b.file(b.folder(sub, "deeper"), "b", 0);
         },
         false, "2 empty files \u00b7 2 folders"},
        {"one empty file and a link", [](TreeBuilder& b, FileNode* f) { b.file(f, "a", 0); b.link(f, "l"); }, false,
         "1 empty file \u00b7 1 link"},
        {"files without blocks, on disk",
         [](TreeBuilder& b, FileNode* f) { b.add(f, "inline", fileStat(300, kNow, 0)); }, true,
         "1 file taking no space"},
        {"only folders", [](TreeBuilder& b, FileNode* f) { b.folder(b.folder(f, "x"), "y"); b.folder(f, "z"); }, false,
         "3 empty folders"},
        {"nothing", [](TreeBuilder&, FileNode*) {}, false, "Empty folder"},
        // Where another volume is mounted and the scan did not enter, nothing is known: never "Empty folder".
        {"another volume, not scanned", [](TreeBuilder&, FileNode* f) { f->owner().markSeparateVolume(f); }, false,
         "Another volume \u00b7 not scanned"},
        {"volumes mounted inside",
         [](TreeBuilder& b, FileNode* f) {
             f->owner().markSeparateVolume(b.folder(f, "usb"));
             f->owner().markSeparateVolume(b.folder(b.folder(f, "mnt"), "card"));
         },
         false, "2 other volumes not scanned \u00b7 1 folder"},
        {"a volume beside an empty file",
         [](TreeBuilder& b, FileNode* f) { b.file(f, "a", 0); f->owner().markSeparateVolume(b.folder(f, "usb")); },
         false, "1 empty file \u00b7 1 other volume not scanned"},
        // A folder this account may not read holds what it cannot see: never "Empty folder".
        {"unreadable", [](TreeBuilder&, FileNode* f) { f->setDenied(); }, false, "Contents could not be read"},
        {"an unreadable folder inside",
         [](TreeBuilder& b, FileNode* f) { b.folder(f, "locked")->setDenied(); b.folder(f, "open"); }, false,
         "2 folders · some contents could not be read"},
        {"empty files beside what could not be read",
         [](TreeBuilder& b, FileNode* f) { f->setDenied(); b.file(f, "a", 0); }, false,
         "1 empty file · some contents could not be read"},
    };
    for (const Case& c : cases) {
        TreeBuilder b("/z");
        FileNode* hollow = b.folder(b.root(), "hollow");
        c.fill(b, hollow);
        b.file(b.root(), "beside", 5000);
        auto tree = b.finish();
        ScanControl control;
        const Projection p =
            Projection::make(tree->root(), "", std::nullopt, c.onDisk, ModifiedFilter::any, kNow, control, {});
        EXPECT_EQ(MapLayout::contents(hollow, p, "en"), c.contents) << c.name;
        const MapLevel level = MapLayout::make(hollow, p, 10, 6);
        EXPECT_TRUE(level.items().empty()) << c.name;
        EXPECT_FALSE(level.contents.empty()) << c.name;
        // The level above has boxes to draw and says nothing.
        EXPECT_TRUE(MapLayout::make(tree->root(), p, 10, 6).contents.empty()) << c.name;
    }
    // A file in focus is no folder: nothing to say.
    TreeBuilder b("/z");
    FileNode* file = b.file(b.root(), "blank", 0);
    auto tree = b.finish();
    EXPECT_TRUE(MapLayout::make(file, logical(tree->root()), 10, 6).contents.empty());
}

TEST(MapLayout, EntriesOfAFilteredProjectionFollowItsChildOrder) {
    // Many children with tied sizes under a filter: the entries must be the leaders of Projection::children, in that
    // order, and the folded entry the rest.
    TreeBuilder b("/f");
    FileNode* folder = b.folder(b.root(), "f");
    for (int i = 0; i < 300; ++i) b.file(folder, "n" + std::to_string(i) + (i % 4 ? ".png" : ".txt"), 100 + (i % 7) * 10);
    auto tree = b.finish();
    ScanControl control;
    const Projection images = Projection::make(tree->root(), "", FileKind::image, false, ModifiedFilter::any, kNow, control, {});
    const auto children = images.children(folder);
    for (const auto& [share, limit] : std::vector<std::pair<double, int64_t>>{{0.0, 14}, {0.012, 14}, {0.0, 6}, {0.5, 22}}) {
        const auto list = MapLayout::entries(folder, images, share, limit);
        ASSERT_FALSE(list.empty());
        const size_t plain = list.back().rest > 0 ? list.size() - 1 : list.size();
        int64_t rest = 0;
        for (size_t i = 0; i < children.size(); ++i) {
            if (i < plain) {
                EXPECT_EQ(list[i].node, children[i]) << i;
            } else {
                rest += images.size(children[i]);
            }
        }
        if (plain < children.size()) {
            EXPECT_EQ(list.back(), (Entry{folder, rest, static_cast<int64_t>(children.size() - plain)}));
        }
    }
}

TEST(MapLayout, FoldsAndOrdersBySizeShown) {
    // Logical and allocated sizes can rank children in opposite orders: a sparse file is large and holds few blocks, a
    // preallocated one holds many blocks for few bytes. The scan leaves children largest on disk first; the map must
    // list, fold, order and descend by the size it shows, whichever that is.
    constexpr int64_t kGiB = int64_t{1} << 30;
    struct Child {
        const char* name;
        int64_t logical;
        int64_t allocated;
    };
    struct Case {
        const char* title;
        std::vector<Child> children;
    };
    std::vector<Child> sparse, preallocated;
    for (int i = 0; i < 4; ++i) sparse.push_back({"sparse", (i + 1) * 10 * kGiB, 4096});
    for (int i = 0; i < 4; ++i) preallocated.push_back({"prealloc", 1000 + i, (i + 1) * 10 * kGiB});
    std::vector<Child> both = sparse;
    both.insert(both.end(), preallocated.begin(), preallocated.end());
    const std::vector<Case> cases = {
        {"sparse files beside dense ones", sparse},
        {"preallocated files beside dense ones", preallocated},
        {"both kinds", both},
    };
    for (const Case& c : cases) {
        for (const bool onDisk : {false, true}) {
            TreeBuilder b("/s");
            FileNode* focus = b.folder(b.root(), "focus");
            std::vector<FileNode*> all;
            int n = 0;
            for (const Child& child : c.children)
                all.push_back(b.add(focus, std::string(child.name) + std::to_string(n++),
                                    fileStat(child.logical, kNow, child.allocated / 512)));
            for (int i = 0; i < 20; ++i) all.push_back(b.file(focus, "dense" + std::to_string(i), kGiB / 2 + i * 4096));
            auto tree = b.finish();
            ScanControl control;
            const Projection p =
                Projection::make(tree->root(), "", std::nullopt, onDisk, ModifiedFilter::any, kNow, control, {});
            ASSERT_TRUE(p.whole);
            const std::string where = std::string(c.title) + (onDisk ? ", on disk" : ", logical");

            std::vector<FileNode*> ranked = all;
            std::sort(ranked.begin(), ranked.end(), [&](FileNode* a, FileNode* x) {
                return p.size(a) != p.size(x) ? p.size(a) > p.size(x) : a->name() < x->name();
            });
            EXPECT_EQ(p.children(focus), ranked) << where;
            EXPECT_EQ(p.firstChild(focus), ranked.front()) << where;

            // Entries: the largest shown sizes listed in order, nothing folded that is larger than a listed item.
            const auto list = MapLayout::entries(focus, p, 0.012, 14);
            ASSERT_FALSE(list.empty()) << where;
            const size_t plain = list.back().rest > 0 ? list.size() - 1 : list.size();
            for (size_t i = 0; i < plain; ++i) EXPECT_EQ(list[i].node, ranked[i]) << where << " #" << i;
            if (plain < list.size()) {
                int64_t folded = 0;
                for (size_t i = plain; i < ranked.size(); ++i) folded += p.size(ranked[i]);
                EXPECT_EQ(list.back().bytes, folded) << where;
                EXPECT_LE(p.size(ranked[plain]), list[plain - 1].bytes) << where;
            }

            // The level: the named blocks are the leaders, the first in order is the largest, and no folded box holds
            // an item larger than a named one.
            const MapLevel level = MapLayout::make(focus, p, 10, 6);
            ASSERT_FALSE(level.blocks.empty()) << where;
            std::vector<FileNode*> named;
            int64_t smallestNamed = INT64_MAX;
            for (const MapItem& item : level.blocks) {
                if (item.rest > 0) continue;
                named.push_back(item.node);
                smallestNamed = std::min(smallestNamed, item.bytes);
                if (item.order == 0) {
                    EXPECT_EQ(item.node, ranked.front()) << where;
                }
            }
            std::sort(named.begin(), named.end(), [&](FileNode* a, FileNode* x) {
                return std::find(ranked.begin(), ranked.end(), a) < std::find(ranked.begin(), ranked.end(), x);
            });
            EXPECT_EQ(named, std::vector<FileNode*>(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(named.size())))
                << where;
            for (const MapItem& item : level.blocks) {
                if (item.rest > 0) {
                    EXPECT_LE(item.bytes / item.rest, smallestNamed) << where;
                }
            }
        }
    }
}

TEST(MapLayout, DescendsBySizeShown) {
    // A folder whose bytes sit in a sparse child by logical size and in a dense sibling by size on disk: the level
    // opens in the child that holds nearly all of the size shown.
    TreeBuilder b("/d");
    FileNode* focus = b.folder(b.root(), "focus");
    FileNode* sparse = b.folder(focus, "sparse");
    FileNode* dense = b.folder(focus, "dense");
    b.add(sparse, "image", fileStat(int64_t{100} << 30, kNow, 8));
    b.file(dense, "data", int64_t{1} << 30);
    auto tree = b.finish();
    ScanControl control;
    for (const bool onDisk : {false, true}) {
        const Projection p = Projection::make(tree->root(), "", std::nullopt, onDisk, ModifiedFilter::any, kNow, control, {});
        EXPECT_EQ(MapLayout::effective(focus, p), onDisk ? dense : sparse) << onDisk;
    }
}
