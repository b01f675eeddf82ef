#include <cmath>

#include <gtest/gtest.h>

#include "diskmap/engine/tests/Fixtures.h"

using namespace vellumin::diskmap;
using namespace vellumin::diskmap::testing;
using corvand::testing::TreeBuilder;
using Role = MapItem::Role;

namespace {

constexpr double kNow = 1'800'000'000;
constexpr double kDay = 86'400;

void expectNear(const Rgb& a, const Rgb& b, const char* what) {
    EXPECT_NEAR(a.r, b.r, 1e-9) << what;
    EXPECT_NEAR(a.g, b.g, 1e-9) << what;
    EXPECT_NEAR(a.b, b.b, 1e-9) << what;
}

// The block shading of order 0 (6 % toward white), used to read the base colour back in the tables below.
Rgb lighter(const Rgb& c, double s) { return {c.r + (1 - c.r) * s, c.g + (1 - c.g) * s, c.b + (1 - c.b) * s}; }

} // namespace

TEST(BoxColour, AgeKindAndFolderTable) {
    TreeBuilder b("/c");
    auto* month = b.file(b.root(), "month", 10, kNow - 29.9 * kDay);
    auto* thirty = b.file(b.root(), "thirty", 10, kNow - 30 * kDay);
    auto* year = b.file(b.root(), "year", 10, kNow - 365 * kDay);
    auto* future = b.file(b.root(), "future", 10, kNow + 5 * kDay);
    auto* movie = b.file(b.root(), "clip.mp4", 10, kNow);
    auto tree = b.finish();
    struct Case {
        corvand::FileNode* node;
        std::string mode;
        bool kindFilter;
        int branch;
        Rgb base;
    };
    const Case cases[] = {
        {month, "By age", false, 0, ramp(2)},     {thirty, "By age", false, 0, ramp(0)},
        {year, "By age", false, 0, ramp(5)},      {future, "By age", false, 0, ramp(2)},
        {movie, "By type", false, 3, ramp(1)},    {movie, "", false, 3, ramp(1)},
        {movie, "By type", true, 3, ramp(3)},     {movie, "By folder", false, 11, ramp(3)},
        {year, "By type", false, 0, ramp(7)},
    };
    for (const Case& c : cases) {
        MapItem it = item(c.node, Role::block, 0, 0, 1, 1);
        it.branch = c.branch;
        expectNear(boxColour(it, {c.mode, c.kindFilter, kNow}), lighter(c.base, 0.06),
                   (std::string(c.node->name()) + " " + c.mode).c_str());
    }
}

TEST(BoxColour, EveryKindHasAColourOfItsOwn) {
    // Told apart at a glance in the legend: no two kinds closer than 36 steps of 255 over the three channels.
    for (size_t i = 0; i < corvand::kAllFileKinds.size(); ++i)
        for (size_t j = i + 1; j < corvand::kAllFileKinds.size(); ++j) {
            const Rgb& a = kindColour(corvand::kAllFileKinds[i]);
            const Rgb& b = kindColour(corvand::kAllFileKinds[j]);
            EXPECT_GE((std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b)) * 255, 36)
                << corvand::label(corvand::kAllFileKinds[i]) << " and " << corvand::label(corvand::kAllFileKinds[j]);
        }
}

TEST(BoxColour, ShadingFoldingAndRegions) {
    TreeBuilder b("/s");
    auto* doc = b.file(b.root(), "a.pdf", 10);
    auto tree = b.finish();
    const Rgb base = ramp(0);
    const ColourRule rule{"By type", false, kNow};
    MapItem it = item(doc, Role::block, 0, 0, 1, 1);
    it.order = 1;
    expectNear(boxColour(it, rule), {base.r * 0.76, base.g * 0.76, base.b + (0.02 - base.b) * 0.24}, "block 1");
    it.role = Role::tile;
    it.order = 0;
    expectNear(boxColour(it, rule), lighter(base, 0.16), "tile 0");
    it.order = 1;
    expectNear(boxColour(it, rule), {base.r * 0.82, base.g * 0.82, base.b + (0.02 - base.b) * 0.18}, "tile 1");

    // A folded box is grey-blue whatever the mode; a region is dark, at most 0.1 + half the navy.
    MapItem folded = item(doc, Role::block, 0, 0, 1, 1);
    folded.rest = 4;
    const Rgb grey{92 / 255.0, 110 / 255.0, 140 / 255.0};
    for (const char* mode : {"By type", "By folder", "By age"}) {
        const Rgb c = ramp(mode == std::string("By age") ? 5 : 0); // the document is years old
        expectNear(boxColour(folded, {mode, false, kNow}),
                   lighter({c.r + (grey.r - c.r) * 0.7, c.g + (grey.g - c.g) * 0.7, c.b + (grey.b - c.b) * 0.7}, 0.06),
                   mode);
    }
    for (int branch = 0; branch < 8; ++branch) {
        MapItem region = item(doc, Role::region, 0, 0, 1, 1);
        region.branch = branch;
        const Rgb c = boxColour(region, {"By folder", false, kNow});
        EXPECT_LE(c.r, 0.1 + 0.5 * 16 / 255.0 + 1e-12);
        EXPECT_LE(c.g, 0.1 + 0.5 * 32 / 255.0 + 1e-12);
        EXPECT_LE(c.b, 0.1 + 0.5 * 60 / 255.0 + 1e-12);
    }
}

class Relations : public ::testing::Test {
protected:
    void SetUp() override {
        TreeBuilder b("/r");
        top = b.root();
        a = b.folder(top, "a");
        inner = b.folder(a, "inner");
        b.file(inner, "x", 100);
        other = b.folder(top, "other");
        b.file(other, "y", 50);
        extra = b.folder(top, "extra");
        leaf = b.file(extra, "leaf", 20);
        tree = b.finish();
    }
    corvand::FileTreePtr tree;
    corvand::FileNode *top = nullptr, *a = nullptr, *inner = nullptr, *other = nullptr, *extra = nullptr, *leaf = nullptr;
};

TEST_F(Relations, IdentityZoomAndUnrelated) {
    const MapLevel topLevel = level(top, {item(a, Role::region, -2, 1, 4, 2)}, {item(other, Role::block, 3, -1, 2, 2)});
    const MapLevel aLevel = level(a, {}, {item(inner, Role::block, 0, 0, 6, 4)});
    const MapLevel innerLevel = level(inner, {}, {});

    EXPECT_EQ(relate(nullptr, topLevel), Relation{});
    EXPECT_EQ(relate(&topLevel, topLevel), Relation{});

    // Zoom in: the anchor's footprint (the region of `a`) grows to the whole board.
    const Relation in = relate(&topLevel, aLevel);
    EXPECT_TRUE(in.mapped);
    EXPECT_TRUE(in.zoomedIn);
    EXPECT_DOUBLE_EQ(in.sx, 10.0 / 4);
    EXPECT_DOUBLE_EQ(in.sz, 6.0 / 2);
    EXPECT_DOUBLE_EQ(in.ox, 2 * 10.0 / 4);
    EXPECT_DOUBLE_EQ(in.oz, -1 * 6.0 / 2);
    // Two levels down: the anchor is the box of an ancestor of the new folder.
    EXPECT_TRUE(relate(&topLevel, innerLevel).zoomedIn);

    // Zoom out: the whole old board shrinks into the new level's box of the old folder.
    const Relation out = relate(&aLevel, topLevel);
    EXPECT_TRUE(out.mapped);
    EXPECT_FALSE(out.zoomedIn);
    EXPECT_EQ(out, (Relation{true, false, 4.0 / 10, 2.0 / 6, -2, 1}));

    // Unrelated folders, a re-shaped board, and a zoom whose only lead is a folded box: not mapped.
    const MapLevel otherLevel = level(other, {}, {});
    EXPECT_FALSE(relate(&aLevel, otherLevel).mapped);
    MapLevel reshaped = topLevel;
    reshaped.depth = 6.02;
    EXPECT_FALSE(relate(&topLevel, reshaped).mapped);
    MapItem folded = item(a, Role::block, 0, 0, 3, 3);
    folded.rest = 5;
    const MapLevel foldedTop = level(top, {}, {folded});
    const Relation noAnchor = relate(&foldedTop, aLevel);
    EXPECT_FALSE(noAnchor.mapped);
    EXPECT_EQ(noAnchor.sx, 1);
    EXPECT_EQ(noAnchor.ox, 0);
    // Going up to a level that holds the old folder only in a folded box: not mapped either.
    EXPECT_FALSE(relate(&aLevel, foldedTop).mapped);
}

TEST_F(Relations, BirthDelaysByEntry) {
    auto delayOf = [](const MapScene& scene, corvand::FileNode* node, bool rest = false) {
        return scene.sprites().at(Key{node, rest}).bornAt - scene.clock();
    };
    MapItem tile = item(inner, Role::tile, 1, 0.5, 0.5, 0.5);
    tile.on = Key{a, false};
    const MapLevel first = level(top, {item(other, Role::region, -3, 0, 4, 6)}, {item(a, Role::block, 2, 1.5, 3, 3)},
                                 {tile});
    MapScene scene;
    scene.enter(first);
    const double r = std::hypot(2 / 10.0, 1.5 / 6.0);
    EXPECT_NEAR(delayOf(scene, a), 0.1 + 0.5 * r, 1e-12);
    EXPECT_NEAR(delayOf(scene, inner), 0.1 + 0.5 * std::hypot(0.1, 0.5 / 6) + 0.2, 1e-12);
    const Sprite& region = scene.sprites().at(Key{other, false});
    EXPECT_EQ(region.height, 0.06);
    EXPECT_EQ(region.sink, -0.06);
    EXPECT_EQ(scene.move().span, 0.5);
    EXPECT_EQ(scene.move().t, 0);
    // Until it is born a block keeps the scene moving though nothing changes.
    EXPECT_TRUE(scene.advance(0.05));
    EXPECT_EQ(scene.sprites().at(Key{a, false}).height, 0);
    settle(scene);
    EXPECT_NEAR(scene.sprites().at(Key{a, false}).height, 0.3, 0.002);
    EXPECT_NEAR(scene.sprites().at(Key{inner, false}).top, scene.sprites().at(Key{a, false}).top - 0.004 + 0.028, 0.003);

    // The same folder again with a new box: blocks stand at once, tiles grow after 0.05 + 0.2 s.
    MapItem tile2 = item(leaf, Role::tile, 2, 1.5, 0.5, 0.5);
    tile2.on = Key{a, false};
    MapLevel again = first;
    again.blocks.push_back(item(extra, Role::block, -3, 0, 2, 2));
    again.tiles = {tile2};
    scene.enter(again);
    EXPECT_TRUE(scene.sprites().at(Key{extra, false}).arrives);
    EXPECT_FALSE(scene.sprites().at(Key{leaf, false}).arrives);
    EXPECT_NEAR(delayOf(scene, leaf), 0.25, 1e-12);
    EXPECT_TRUE(scene.sprites().at(Key{inner, false}).dying);
    scene.advance(1.0 / 60);
    EXPECT_EQ(scene.sprites().at(Key{extra, false}).height, 0.3);

    // Zooming in: rising from 0.14 + 0.45 r on, over 0.62…0.98 s.
    const MapLevel aLevel = level(a, {}, {item(inner, Role::block, -1, 1, 4, 2)});
    settle(scene);
    scene.enter(aLevel);
    EXPECT_NEAR(delayOf(scene, inner), 0.14 + 0.45 * std::hypot(0.1, 1 / 6.0), 1e-12);
    const double zoom = std::log(std::max(10.0 / 3, 6.0 / 3));
    EXPECT_NEAR(scene.move().span, 0.62 + 0.09 * zoom, 1e-12);
    // A leaving box flies outward with the zoom and is removed once the transition ends and it has sunk.
    EXPECT_TRUE(scene.sprites().at(Key{extra, false}).dying);
    settle(scene);
    EXPECT_EQ(scene.sprites().count(Key{extra, false}), 0u);
    EXPECT_EQ(scene.sprites().count(Key{inner, false}), 1u);

    // Reduce motion: positions jump at once.
    scene.reduceMotion = true;
    scene.enter(first);
    EXPECT_EQ(scene.move().t, 1);
}

TEST_F(Relations, ReducedMotionMovesBoxesAtOnceAndStillEasesTheRest) {
    // One frame after a zoom: with reduced motion every box already stands where it ends and nothing sways, yet the
    // growing box is still growing, the leaving boxes still sinking, and a new colour is still on its way; with full
    // motion the boxes are still travelling.
    MapItem tile = item(inner, Role::tile, 1, 0.5, 0.5, 0.5);
    tile.on = Key{a, false};
    const MapLevel first = level(top, {item(other, Role::region, -3, 0, 4, 6)}, {item(a, Role::block, 2, 1.5, 3, 3)},
                                 {tile});
    const MapLevel zoomed = level(a, {}, {item(inner, Role::block, -1, 1, 4, 2)});
    const auto near = [](double x, double y) { return std::abs(x - y) < 1e-9; };
    const auto apart = [](const Rgb& x, const Rgb& y) { return std::hypot(x.r - y.r, x.g - y.g, x.b - y.b); };
    for (const bool reduced : {true, false}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
        MapScene scene;
        scene.reduceMotion = reduced;
        scene.setColourRule({"By folder", false, kNow});
        scene.enter(first);
        settle(scene);

        scene.enter(zoomed);
        scene.tiltGoalX = 0.8;
        EXPECT_TRUE(scene.advance(1.0 / 60));
        bool placed = true, sinking = false;
        for (const auto& [key, s] : scene.sprites()) {
            if (s.dying)
                sinking = sinking || s.sink > -0.1 + 1e-3;
            else
                placed = placed && near(s.at.x, s.to.x) && near(s.at.z, s.to.z) && near(s.at.w, s.to.w) &&
                         near(s.at.d, s.to.d);
        }
        EXPECT_EQ(placed, reduced);
        EXPECT_TRUE(sinking);
        const Sprite& box = scene.sprites().at(Key{inner, false});
        EXPECT_LT(box.height, 0.3 - 0.01); // still growing toward its height
        EXPECT_EQ(scene.tiltX == 0, reduced);
        settle(scene);
        EXPECT_NEAR(box.height, 0.3, 0.01);

        const Rgb before = box.target;
        scene.setColourRule({"By age", false, kNow});
        ASSERT_GT(apart(before, box.target), 0.1);
        scene.advance(1.0 / 60);
        EXPECT_GT(apart(box.colour, box.target), 0.004); // eased, not jumped
        settle(scene);
        EXPECT_LT(apart(box.colour, box.target), 0.004);
    }
}

TEST_F(Relations, ColourModeEasesAndPicksGlow) {
    MapScene scene;
    scene.setColourRule({"By folder", false, kNow});
    MapItem block = item(a, Role::block, 0, 0, 3, 3);
    block.branch = 1;
    scene.enter(level(top, {}, {block}));
    settle(scene);
    const Sprite& s = scene.sprites().at(Key{a, false});
    EXPECT_EQ(s.colour, boxColour(block, scene.colourRule())); // the first frame takes the colour at once
    scene.setColourRule({"By age", false, kNow});
    EXPECT_TRUE(scene.advance(1.0 / 60));
    EXPECT_NE(s.colour, s.target);
    settle(scene);
    EXPECT_LT(std::abs(s.colour.r - s.target.r), 0.004);
    scene.picked = {a};
    settle(scene);
    EXPECT_NEAR(s.lift, 0.1, 0.002);
    EXPECT_NEAR(s.glow, 0.24, 0.004);
}

TEST(FramePacer, StepCapAndQuietPause) {
    FramePacer pacer;
    EXPECT_DOUBLE_EQ(pacer.step(100.0), 1.0 / 60);
    EXPECT_NEAR(pacer.step(100.02), 0.02, 1e-9);
    EXPECT_DOUBLE_EQ(pacer.step(103.0), 0.05); // a long pause is cut to 0.05 s
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(pacer.settle(false)) << i;
    EXPECT_FALSE(pacer.settle(false)); // the 21st quiet frame pauses the link
    pacer.wake();
    EXPECT_TRUE(pacer.settle(false));
    for (int i = 0; i < 30; ++i) pacer.settle(i % 20 == 0); // motion restarts the count
    EXPECT_EQ(pacer.quiet(), 9);
    pacer.restart();
    EXPECT_DOUBLE_EQ(pacer.step(200.0), 1.0 / 60);
}

TEST(BoardShape, DepthClampAndRelayout) {
    EXPECT_DOUBLE_EQ(boardDepth(900, 300), 4.4);
    EXPECT_DOUBLE_EQ(boardDepth(300, 600), 9.2);
    EXPECT_DOUBLE_EQ(boardDepth(1000, 800), 10 / 1.25 * 1.04);
    EXPECT_FALSE(needsRelayout(false, 7.4, 40, 500));
    EXPECT_TRUE(needsRelayout(false, 7.4, 500, 400));
    // A very wide view: the board is already at its smallest depth, so it never lays out again.
    EXPECT_FALSE(needsRelayout(true, boardDepth(1800, 300), 1800, 300));
    EXPECT_FALSE(needsRelayout(true, 4.4, 2400, 300));
    EXPECT_FALSE(needsRelayout(true, boardDepth(1440, 900), 1450, 900));
    EXPECT_TRUE(needsRelayout(true, boardDepth(1440, 900), 900, 900));
}
