// map [--boxes N] [--frames F] [--size WxH]: one animated level of the storage map drawn offscreen with the OpenGL
// renderer (Mesa's software renderer unless told otherwise). Prints the median time of a whole frame (engine step,
// camera, labels, GL drawing finished) and the median of the engine's part alone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include "Commands.h"
#include "diskmap/MapRenderer.h"
#include "diskmap/engine/MapCamera.h"
#include "diskmap/engine/MapScene.h"
#include "tree/TreeIndex.h"

namespace vellumin::bench {
namespace {

using namespace vellumin::diskmap;
using Clock = std::chrono::steady_clock;

// Takes its vector by value, so sorting leaves the caller's frame order alone. With an even count
// it returns the upper of the two middle values: four entries give index 2, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A level of about `boxes` boxes: a grid of regions, a grid of blocks in each, four tiles on each block.
corvand::MapLevel syntheticLevel(const std::vector<corvand::FileNode*>& nodes, int boxes, double depth) {
    corvand::MapLevel level;
    level.width = 10;
    level.depth = depth;
    const int perBlock = 5;                                   // a block and its four tiles
    // Both divisions round down and are held to at least one block per region. For 2000 boxes: 400
    // blocks wanted, 20 per region, so 20 regions, 400 blocks and 1600 tiles, 2020 items in all.
    // Anything below 200 boxes still yields the minimum of 120.
    const int blocksWanted = std::max(1, boxes / perBlock);
    const int regionsX = 5, regionsZ = 4;
    const int blocksPerRegion = std::max(1, blocksWanted / (regionsX * regionsZ));
    // Rounded up so the square grid has room for every block: 20 blocks need a side of 5, which
    // leaves the last row empty.
    const int side = static_cast<int>(std::ceil(std::sqrt(blocksPerRegion)));
    // The fixed seed gives each run the same block heights, so timings can be compared.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> height(0.08, 0.9);
    size_t next = 0;
    // Hands out the nodes in turn and starts over when they run out, so several items may share
    // one. The list must not be empty, since its size is the divisor.
    auto node = [&] { return nodes[next++ % nodes.size()]; };
    const double rw = 10.0 / regionsX, rd = depth / regionsZ;
    for (int rx = 0; rx < regionsX; ++rx) {
        for (int rz = 0; rz < regionsZ; ++rz) {
            corvand::MapItem region;
            region.node = region.target = node();
            region.role = corvand::MapItem::Role::region;
            // The board is centred on the origin, so x runs from -5 to 5. With five regions rw is
            // 2: the first centre lies at -4, and the width of 1.92 leaves a gap of 0.08 to its
            // neighbour.
            region.x = -5 + rw * (rx + 0.5);
            region.z = -depth / 2 + rd * (rz + 0.5);
            region.w = rw - 0.08;
            region.d = rd - 0.08;
            // Numbers the regions 0 to 19; blocks and tiles take over the number of their region.
            region.branch = rx * regionsZ + rz;
            region.label = "region";
            region.bytes = 1000;
            level.regions.push_back(region);
            // Keeps a margin of 0.1 inside each edge of the region's cell. With a side of 5, bw is
            // (2 - 0.2) / 5 = 0.36.
            const double bw = (rw - 0.2) / side, bd = (rd - 0.2) / side;
            for (int b = 0; b < blocksPerRegion; ++b) {
                corvand::MapItem block;
                block.node = block.target = node();
                block.role = corvand::MapItem::Role::block;
                // The remainder picks the column and the quotient the row. With a side of 5, block
                // 7 sits in column 2 of row 1, and its x offset is -1 + 0.1 + 0.36 * 2.5 = 0, the
                // middle of the region.
                block.x = region.x - rw / 2 + 0.1 + bw * (b % side + 0.5);
                block.z = region.z - rd / 2 + 0.1 + bd * (b / side + 0.5);
                block.w = bw - 0.04;
                block.d = bd - 0.04;
                block.h = height(random);
                block.order = double(b) / blocksPerRegion;
                block.branch = region.branch;
                block.bytes = 100 - b;
                block.label = "block";
                level.blocks.push_back(block);
                for (int t = 0; t < 4; ++t) {
                    corvand::MapItem tile;
                    tile.node = tile.target = node();
                    tile.role = corvand::MapItem::Role::tile;
                    // Tile centres lie a quarter of the block's width either side of its centre:
                    // for a width of 0.32 that is 0.08 left or right, with tiles 0.13 wide.
                    tile.x = block.x - block.w / 4 + block.w / 2 * (t % 2);
                    tile.z = block.z - block.d / 4 + block.d / 2 * (t / 2);
                    tile.w = block.w / 2 - 0.03;
                    tile.d = block.d / 2 - 0.03;
                    tile.h = 0.028;
                    tile.order = t / 3.0;
                    tile.branch = region.branch;
                    // Ties the tile to the block beneath it by key, taken once the block's fields
                    // are filled in.
                    tile.on = block.key();
                    level.tiles.push_back(tile);
                }
            }
        }
    }
    return level;
}

} // namespace

int map(Arguments args) {
    const int boxes = std::atoi(std::string(option(args, "--boxes", "2000")).c_str());
    // At least five, because the first three frames are not recorded and the medians need values.
    const int frames = std::max(5, std::atoi(std::string(option(args, "--frames", "60")).c_str()));
    int width = 1440, height = 900;
    // Whatever does not parse keeps its default: "800" changes the width alone and leaves the
    // height at 900.
    std::sscanf(std::string(option(args, "--size", "1440x900")).c_str(), "%dx%d", &width, &height);
    ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    const char* display = std::getenv("DISPLAY");
    // The variable marks a process that has already been relaunched, so a missing display cannot
    // make it start itself over and over.
    if ((!display || !*display) && !std::getenv("VELLUMIN_BENCH_XVFB")) {
        // OpenGL contexts need a display server: run again under a virtual one.
        ::setenv("VELLUMIN_BENCH_XVFB", "1", 1);
        char self[4096];
        // readlink adds no terminator, hence the byte held back. A failure returns -1 and leaves
        // an empty string.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        self[n > 0 ? n : 0] = 0;
        // The server picks its own display number (tools/xvfb-exec): none is guessed here.
        std::vector<std::string> words{VELLUMIN_XVFB_EXEC, "--screen", "1920x1080x24", self, "map"};
        for (char* a : args) words.emplace_back(a);
        // These pointers refer to the strings in words, which must stay unchanged until execv; the
        // closing null ends the argument list.
        std::vector<char*> exec;
        for (auto& w : words) exec.push_back(w.data());
        exec.push_back(nullptr);
        ::execv(VELLUMIN_XVFB_EXEC, exec.data());
        // Reached only when execv fails, as success replaces the process.
        std::printf("{\"error\":\"no display and no X server (tools/xvfb-exec)\"}\n");
        return 1;
    }
    ::setenv("QT_QPA_PLATFORM", "xcb", 0);
    // QGuiApplication keeps referring to argc and argv, so both are declared before it and outlive
    // it.
    int argc = 1;
    char name[] = "vellumin-bench";
    char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    QSurfaceFormat format;
    MapSurfaceFormat::apply(format, true);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    // The context has to be current before the renderer is initialised and the framebuffer
    // created, as both come after this point.
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::printf("{\"error\":\"no OpenGL context\"}\n");
        return 1;
    }
    MapRenderer renderer;
    if (!renderer.initialize()) {
        std::printf("{\"error\":\"%s\"}\n", renderer.error().c_str());
        return 1;
    }
    QOpenGLFramebufferObjectFormat fboFormat;
    fboFormat.setAttachment(QOpenGLFramebufferObject::Depth);
    fboFormat.setSamples(renderer.software() ? 0 : 4); // as the map's widget would

    QOpenGLFramebufferObject fbo(width, height, fboFormat);

    auto tree = syntheticTree(boxes * 2 + 100, 5);
    const auto& all = tree->index()->nodes;
    // Leaves out the first node. The level stores plain pointers to the others, so the tree stays
    // in scope while frames are drawn.
    std::vector<corvand::FileNode*> nodes(all.begin() + 1, all.end());
    const double depth = boardDepth(width, height);
    MapScene scene;
    scene.setColourRule({"By type", false, 1.8e9});
    MapCamera camera;
    camera.fit(width, height, 10, depth);
    scene.enter(syntheticLevel(nodes, boxes, depth));
    // Labels are chosen once and given one fixed size each, so the timed part covers placing them
    // but not choosing or measuring them.
    const auto labels = chooseLabels(&*scene.level(), true, [](int64_t b) { return std::to_string(b); });
    const std::vector<Size> sizes(labels.size(), Size{110, 34});

    auto* gl = context.functions();
    std::vector<double> engine, whole;
    for (int f = 0; f < frames; ++f) {
        if (f == frames / 2) scene.enter(*scene.level()); // a second transition keeps everything moving
        const auto t0 = Clock::now();
        // A goal that swings through a full cycle about every 63 frames keeps the tilt changing.
        // It is set before the step, and the camera then reads the tilt the step produced.
        scene.tiltGoalX = std::sin(f * 0.1);
        // A fixed step makes the animation the same however long a frame takes to draw.
        scene.advance(1.0 / 60);
        camera.place(scene.tiltX, scene.tiltY);
        const auto spots = placeLabels(labels, sizes, scene, camera, width, height);
        const auto t1 = Clock::now();
        renderer.render(scene, camera, width, height, fbo.handle());
        // Waits until the drawing is done; without it t2 could cover little more than handing over
        // the commands.
        gl->glFinish();
        const auto t2 = Clock::now();
        (void)spots;
        // With 60 frames, 57 are recorded, and that is the count printed as "frames".
        if (f >= 3) { // the first frames warm the driver's shader caches
            engine.push_back(std::chrono::duration<double>(t1 - t0).count());
            whole.push_back(std::chrono::duration<double>(t2 - t0).count());
        }
    }
    const QString renderer_name = QString::fromLatin1(reinterpret_cast<const char*>(gl->glGetString(GL_RENDERER)));
    std::printf("{\"boxes\":%d,\"drawn\":%d,\"size\":\"%dx%d\",\"frames\":%zu,\"frame_s\":%.5f,\"engine_s\":%.6f,"
                "\"renderer\":\"%s\",\"processors\":%d}\n",
                static_cast<int>(scene.sprites().size()), renderer.lastInstances(), width, height, whole.size(),
                median(whole), median(engine), renderer_name.toStdString().c_str(), corvand::activeProcessorCount());
    // Done while the context is still current, since GL calls need one.
    renderer.release();
    context.doneCurrent();
    return 0;
}

} // namespace vellumin::bench
