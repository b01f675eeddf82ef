#include <cmath>

#include <gtest/gtest.h>

#include "diskmap/engine/MapCamera.h"
#include "diskmap/engine/tests/Fixtures.h"

using namespace vellumin::diskmap;
using namespace vellumin::diskmap::testing;
using corvand::testing::TreeBuilder;
using Role = MapItem::Role;

TEST(MapCamera, FitKeepsTheBoardInsideItsMargins) {
    struct Case {
        double w, h, depth;
    };
    for (const Case c : {Case{900, 300, 4.4}, Case{300, 600, 9.2}, Case{1440, 900, 10 / 1.6 * 1.04}}) {
        ASSERT_NEAR(boardDepth(c.w, c.h), c.depth, 1e-12);
        MapCamera camera;
        camera.fit(c.w, c.h, 10, c.depth);
        auto worst = [&](const MapCamera& cam) {
            double mx = 0, my = 0;
            for (int i = 0; i < 8; ++i) {
                const Vec3 corner{(i & 1 ? 1 : -1) * 5.35, (i & 4) ? 0.9 : -0.3, (i & 2 ? 1 : -1) * (c.depth / 2 + 0.35)};
                const auto p = cam.viewPoint(corner, c.w, c.h);
                if (!p) return std::make_pair(99.0, 99.0);
                mx = std::max(mx, std::abs(p->x / c.w * 2 - 1));
                my = std::max(my, std::abs(p->y / c.h * 2 - 1));
            }
            return std::make_pair(mx, my);
        };
        camera.place(0, 0);
        const auto [mx, my] = worst(camera);
        EXPECT_LE(mx, 0.96 + 1e-6) << c.w << "x" << c.h;
        EXPECT_LE(my, 0.93 + 1e-6) << c.w << "x" << c.h;
        // As close as it can: one margin is (nearly) reached.
        EXPECT_GT(std::max(mx / 0.96, my / 0.93), 0.98) << c.w << "x" << c.h;
        // The view ray through a projected point runs back through the scene point.
        const Vec3 p{1.5, 0.2, -0.7};
        const auto v = camera.viewPoint(p, c.w, c.h);
        ASSERT_TRUE(v);
        const Vec3 dir = camera.sight(*v, c.w, c.h), toP = (p - camera.eye).unit();
        EXPECT_NEAR(dir.dot(toP), 1, 1e-9);
    }
}

class Picking : public ::testing::Test {
protected:
    void SetUp() override {
        TreeBuilder b("/p");
        region = b.folder(b.root(), "region");
        block = b.folder(region, "block");
        b.file(block, "f", 100);
        lone = b.folder(b.root(), "lone");
        b.file(lone, "g", 10);
        tree = b.finish();
        scene.enter(level(tree->root(), {item(region, Role::region, -2, 0, 6, 5)},
                          {item(block, Role::block, -3.5, 1.2, 2, 2, 0.5), item(lone, Role::block, 4, 0, 1.2, 1.2, 0.4)}));
        settle(scene);
        camera.fit(kW, kH, 10, 6);
        camera.place(0, 0);
    }
    Point at(double x, double y, double z) const { return *camera.viewPoint({x, y, z}, kW, kH); }

    static constexpr double kW = 1000, kH = 700;
    corvand::FileTreePtr tree;
    corvand::FileNode *region = nullptr, *block = nullptr, *lone = nullptr;
    MapScene scene;
    MapCamera camera;
};

TEST_F(Picking, BlocksBeatRegionsAndFloorIsEmpty) {
    struct Case {
        Vec3 where;
        corvand::FileNode* expected;
    };
    // The block's top face inside the region, the region's floor beside it, bare floor, the lone block.
    for (const Case c : {Case{{-3.5, 0.5, 1.2}, block}, Case{{0, 0, -1.5}, region}, Case{{3, 0, 2.8}, nullptr},
                         Case{{4, 0.4, 0}, lone}}) {
        const auto hit = hitTest(scene, camera, at(c.where.x, c.where.y, c.where.z), kW, kH);
        EXPECT_EQ(hit ? hit->node : nullptr, c.expected) << c.where.x << "," << c.where.z;
    }
}

TEST_F(Picking, DyingBoxesAndTransitions) {
    const Point overBlock = at(-3.5, 0.5, 1.2);
    // The next level drops the block: it dies and is never hit, the region beneath answers instead.
    scene.enter(level(tree->root(), {item(region, Role::region, -2, 0, 6, 5)}, {}));
    scene.advance(1.0 / 60);
    ASSERT_TRUE(scene.sprites().at(Key{block, false}).dying);
    ASSERT_TRUE(scene.move().running());
    const auto click = hitTest(scene, camera, overBlock, kW, kH);
    ASSERT_TRUE(click);
    EXPECT_EQ(click->node, region);
    // While the transition runs the pointer hovers nothing, yet a click still hits.
    EXPECT_FALSE(hoverTest(scene, camera, overBlock, kW, kH));
    settle(scene);
    EXPECT_TRUE(hoverTest(scene, camera, overBlock, kW, kH));
}

TEST_F(Picking, LabelPriorityOverlapAndWidth) {
    auto format = [](int64_t bytes) { return std::to_string(bytes) + " B"; };
    const MapLevel& shown = *scene.level();
    auto wanted = chooseLabels(&shown, true, format);
    ASSERT_EQ(wanted.size(), 3u);
    EXPECT_EQ(wanted[0].key, (Key{region, false}));
    EXPECT_TRUE(wanted[0].plain);
    EXPECT_TRUE(chooseLabels(&shown, false, format).empty());

    // Small labels: all three fit. A label as wide as the view leaves the view and is hidden.
    auto spots = placeLabels(wanted, {{60, 30}, {60, 30}, {60, 30}}, scene, camera, kW, kH);
    ASSERT_EQ(spots.size(), 3u);
    for (const auto& s : spots) EXPECT_TRUE(s.visible);
    EXPECT_EQ(spots[1].centre.x, std::round(spots[1].centre.x));

    // Wide labels: the region's label (placed first) covers the block's, which is hidden.
    spots = placeLabels(wanted, {{400, 300}, {150, 40}, {40, 20}}, scene, camera, kW, kH);
    EXPECT_TRUE(spots[0].visible);
    EXPECT_FALSE(spots[1].visible);
    // A block narrower on screen than its label holds a label of 1000 × 1.2 / 12.5 / 0.8 = 120 points: a wider one is
    // narrowed to that, a narrower one keeps its width.
    spots = placeLabels(wanted, {{60, 30}, {60, 30}, {121, 20}}, scene, camera, kW, kH);
    EXPECT_TRUE(spots[2].visible);
    EXPECT_EQ(spots[2].width, 120);
    spots = placeLabels(wanted, {{60, 30}, {60, 30}, {119, 20}}, scene, camera, kW, kH);
    EXPECT_TRUE(spots[2].visible);
    EXPECT_EQ(spots[2].width, 119);
    // In a view 400 wide it holds 48 points, too few to read: no label.
    EXPECT_FALSE(placeLabels(wanted, {{60, 30}, {60, 30}, {61, 20}}, scene, camera, 400, kH)[2].visible);
    // Hidden while a transition runs.
    scene.enter(*scene.level());
    scene.advance(1.0 / 60);
    for (const auto& s : placeLabels(wanted, {{60, 30}, {60, 30}, {60, 30}}, scene, camera, kW, kH))
        EXPECT_FALSE(s.visible);
}

TEST(Tip, ClampedInsideTheEdges) {
    const Size size{100, 40};
    EXPECT_EQ(tipCentre({100, 300}, size, 800), (Point{164, 266}));
    EXPECT_EQ(tipCentre({780, 300}, size, 800), (Point{744, 266}));  // pushed left, 6 points before the edge
    EXPECT_EQ(tipCentre({100, 20}, size, 800), (Point{164, 26}));    // pushed up, 6 points above the bottom
}

// Wherever the board puts them, the labels drawn in a frame never meet: each drawn rectangle (its rounded centre and
// its size) stays clear of every other by the placement's margins.
TEST(Labels, DrawnLabelsNeverMeet) {
    TreeBuilder b("/many");
    std::vector<corvand::FileNode*> nodes;
    for (int i = 0; i < 20; ++i) nodes.push_back(b.folder(b.root(), "n" + std::to_string(i)));
    auto tree = b.finish();
    std::vector<MapItem> blocks;
    for (int i = 0; i < 20; ++i) {
        const double x = -4 + 2 * (i % 5), z = -2.25 + 1.5 * (i / 5);
        blocks.push_back(item(nodes[static_cast<size_t>(i)], Role::block, x, z, 1.9, 1.4, 0.2 + 0.05 * (i % 7), 1000 - i));
    }
    MapScene scene;
    scene.enter(level(tree->root(), {}, blocks));
    settle(scene);
    const auto wanted = chooseLabels(&*scene.level(), true, [](int64_t n) { return std::to_string(n); });
    const struct {
        double w, h, tiltX, tiltY;
        Size label;
    } cases[] = {
        {1000, 700, 0, 0, {60, 30}},        {1000, 700, 0, 0, {120.5, 37.5}}, {1000, 700, 1, -1, {90.4, 33.6}},
        {1440, 900, -0.7, 0.4, {150, 38}},  {700, 450, 0, 0, {101, 37}},      {700, 450, 0.3, 0.9, {77.5, 41.5}},
        {1200, 800, 0.5, 0.5, {130.5, 44.5}},
    };
    for (const auto& c : cases) {
        MapCamera camera;
        camera.fit(c.w, c.h, 10, 6);
        camera.place(c.tiltX, c.tiltY);
        // A mix of label sizes, as names differ.
        std::vector<Size> sizes;
        for (size_t i = 0; i < wanted.size(); ++i)
            sizes.push_back({c.label.width * (0.6 + 0.1 * static_cast<double>(i % 7)), c.label.height});
        const auto spots = placeLabels(wanted, sizes, scene, camera, c.w, c.h);
        std::vector<Box2> drawn;
        for (size_t i = 0; i < spots.size(); ++i)
            if (spots[i].visible)
                drawn.push_back({spots[i].centre.x - spots[i].width / 2, spots[i].centre.y - sizes[i].height / 2,
                                 spots[i].width, sizes[i].height});
        EXPECT_GE(drawn.size(), 2u) << c.w << "x" << c.h;
        for (size_t i = 0; i < drawn.size(); ++i)
            for (size_t j = i + 1; j < drawn.size(); ++j) {
                const Box2& a = drawn[i];
                const Box2 grown{drawn[j].x - 3, drawn[j].y - 2, drawn[j].width + 6, drawn[j].height + 4};
                EXPECT_FALSE(a.intersects(grown)) << c.w << "x" << c.h << " labels " << i << " and " << j;
            }
    }
}

// A dense level laid out by the map's own layout: a folder of many small sibling folders, each holding many small
// files. Whatever the view and the sway, no two labels drawn in a frame meet, and each lies on a box that can hold
// it: a label far wider than its box would cover its neighbours.
TEST(Labels, ManySmallSiblingsKeepTheirLabelsApart) {
    TreeBuilder b("/dense");
    for (int f = 0; f < 40; ++f) {
        corvand::FileNode* sibling = b.folder(b.root(), "sibling-folder-" + std::to_string(f));
        for (int i = 0; i < 30; ++i) b.file(sibling, "part-" + std::to_string(i), 10'000 + 37 * f + 11 * i);
    }
    for (int i = 0; i < 60; ++i) b.file(b.root(), "loose-file-" + std::to_string(i), 9'000 + 53 * i);
    auto tree = b.finish();
    corvand::ScanControl control;
    const corvand::Projection projection = corvand::Projection::make(tree->root(), "", std::nullopt, false,
                                                                     corvand::ModifiedFilter::any, 1.7e9, control, {});
    for (const Size view : {Size{1440 - 216 - 250 - 300, 900 - 56 - 200}, Size{1040 - 216 - 300, 700 - 56 - 200},
                            Size{1440, 900}, Size{1024, 700}}) {
        MapScene scene;
        scene.enter(corvand::MapLayout::make(tree->root(), projection, 10, boardDepth(view.width, view.height)));
        settle(scene);
        const auto wanted = chooseLabels(&*scene.level(), true, [](int64_t n) { return std::to_string(n) + " KB"; });
        // Panels about as the view measures them: 6 points a character of the name and 20 of padding, two rows.
        std::vector<Size> sizes;
        for (const LabelText& l : wanted)
            sizes.push_back({std::min(190.0, 6.0 * static_cast<double>(l.name.size())) + 20, 36});
        for (double tilt = -1; tilt <= 1; tilt += 0.25) {
            MapCamera camera;
            camera.fit(view.width, view.height, scene.width(), scene.depth());
            camera.place(tilt, -tilt / 2);
            const auto spots = placeLabels(wanted, sizes, scene, camera, view.width, view.height);
            const std::string at = std::to_string(view.width) + "x" + std::to_string(view.height) + " tilt " +
                                   std::to_string(tilt);
            std::vector<Box2> drawn;
            for (size_t i = 0; i < spots.size(); ++i) {
                if (!spots[i].visible) continue;
                EXPECT_LE(spots[i].width, sizes[i].width) << at;
                drawn.push_back({spots[i].centre.x - spots[i].width / 2, spots[i].centre.y - sizes[i].height / 2,
                                 spots[i].width, sizes[i].height});
                // The box's width on screen where the label stands.
                const Sprite& s = scene.sprites().at(spots[i].key);
                const double y = s.item.role == Role::region ? 0.05 : s.top + 0.03;
                const auto left = camera.viewPoint({s.at.x - s.at.w / 2, y, s.at.z}, view.width, view.height);
                const auto right = camera.viewPoint({s.at.x + s.at.w / 2, y, s.at.z}, view.width, view.height);
                ASSERT_TRUE(left && right) << at;
                EXPECT_GE(right->x - left->x, 0.6 * spots[i].width) << at << ": " << wanted[i].name;
            }
            EXPECT_GE(drawn.size(), 3u) << at;
            for (size_t i = 0; i < drawn.size(); ++i)
                for (size_t j = i + 1; j < drawn.size(); ++j) EXPECT_FALSE(drawn[i].intersects(drawn[j])) << at;
        }
    }
}

// Labels go to larger boxes first: a small region's label never pushes out the label of a larger block beside it.
TEST(Labels, LargerBoxesAreLabelledFirst) {
    TreeBuilder b("/order");
    corvand::FileNode* small = b.folder(b.root(), "small");
    corvand::FileNode* big = b.folder(b.root(), "big");
    corvand::FileNode* inside = b.folder(b.root(), "inside");
    auto tree = b.finish();
    // A small region and, next to it, a large block whose label would meet the region's.
    MapScene scene;
    scene.enter(level(tree->root(),
                      {item(small, Role::region, -1.5, 0, 3, 3, 0.06, 100),
                       item(inside, Role::region, 3, 0, 3, 3, 0.06, 5000)},
                      {item(big, Role::block, 1, 0, 3, 3, 0.4, 4000)}));
    settle(scene);
    const auto wanted = chooseLabels(&*scene.level(), true, [](int64_t n) { return std::to_string(n); });
    ASSERT_EQ(wanted.size(), 3u);
    EXPECT_EQ(wanted[0].key, (Key{inside, false}));
    EXPECT_EQ(wanted[1].key, (Key{big, false}));
    EXPECT_EQ(wanted[2].key, (Key{small, false}));
    EXPECT_TRUE(wanted[0].plain);
    EXPECT_FALSE(wanted[1].plain);
}
