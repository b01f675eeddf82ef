// The map on a real display: drawn pixels, and pointer, key and menu events going through to the store. The program
// needs an X display with OpenGL 3.3 (Mesa's software renderer will do); without DISPLAY it starts itself again under
// a private X server (tools/xvfb-exec), and where no OpenGL 3.3 context can be made the tests that draw are skipped.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

#include "diskmap/DiskMapView.h"
#include "diskmap/MapHostView.h"
#include "diskmap/MapOverlays.h"
#include "diskmap/MapRenderer.h"
#include "testing/EnglishLocale.h"
#include "tree/testing/TreeBuilder.h"
#include "viewmodel/tests/StoreFixture.h"

namespace {

// Runs before QApplication is made: without a display, run this program again under a virtual one.
[[gnu::constructor]] void underVirtualDisplay() {
    const char* display = std::getenv("DISPLAY");
    if ((display && *display) || std::getenv("VELLUMIN_MAP_TEST_XVFB")) return;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return;
    self[n] = 0;
    ::setenv("VELLUMIN_MAP_TEST_XVFB", "1", 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    std::string args;
    std::ifstream cmdline("/proc/self/cmdline");
    std::vector<std::string> argv;
    for (std::string a; std::getline(cmdline, a, '\0');) argv.push_back(a);
    // The server picks its own display number: one picked here because it looked free could be taken meanwhile.
    std::vector<char*> exec{const_cast<char*>(VELLUMIN_XVFB_EXEC), const_cast<char*>("--screen"),
                            const_cast<char*>("1440x900x24"), self};
    for (size_t i = 1; i < argv.size(); ++i) exec.push_back(argv[i].data());
    exec.push_back(nullptr);
    ::execv(VELLUMIN_XVFB_EXEC, exec.data()); // returns only when it cannot run: the drawing tests then skip
}

} // namespace

using namespace vellumin;
using namespace vellumin::diskmap;
using namespace vellumin::testing;

// Texts with grouped numbers are checked in American English.
const bool kEnglish = useAmericanEnglish();

class MapViewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (QGuiApplication::platformName() != "xcb")
            GTEST_SKIP() << "needs an X display (platform is " << QGuiApplication::platformName().toStdString() << ")";
        std::string why;
        if (!MapHostView::openGLAvailable(&why)) GTEST_SKIP() << why;
    }

    // Three folders of two sub-folders each, holding files of several kinds and sizes.
    std::string makeMixedTree() {
        const auto root = folder / "disk";
        const char* kinds[] = {".mp4", ".jpg", ".pdf", ".zip", ".cpp", ".mp3", ".txt", ".png"};
        int n = 0;
        for (const char* dir : {"movies", "photos", "work"}) {
            for (const char* sub : {"one", "two"}) {
                std::filesystem::create_directories(root / dir / sub);
                for (int f = 0; f < 6; ++f)
                    std::ofstream(root / dir / sub / ("item" + std::to_string(f) + kinds[(n++) % 8]))
                        << std::string(static_cast<size_t>(4096 * (f + 1) * (dir[0] == 'm' ? 4 : 1)), 'x');
            }
        }
        return root.string();
    }

    // The blocks of the shown level that lead to folders.
    std::vector<MapItem> folderBlocks() {
        std::vector<MapItem> out;
        for (const MapItem& b : view->host()->scene().level()->blocks)
            if (b.rest == 0 && b.target->isDirectory()) out.push_back(b);
        return out;
    }

    // Shows the map of a scanned mixed tree and waits until it is drawn and quiet.
    DiskMapView& showMap() {
        AppStore& s = makeStore();
        s.scanRoot(makeMixedTree());
        EXPECT_TRUE(waitForScan());
        EXPECT_TRUE(waitUntil([&] { return s.summary->complete; }));
        view = std::make_unique<DiskMapView>(s);
        view->resize(900, 600);
        view->show();
        EXPECT_TRUE(waitUntil([&] { return view->host() && view->host()->scene().level() && !view->host()->linkRunning(); }));
        return *view;
    }

    // Where the top of the box of `node` (a block) is drawn, in the host's coordinates.
    QPointF onTop(corvand::FileNode* node, bool folded = false) {
        const auto& sprites = view->host()->scene().sprites();
        const auto it = sprites.find(Key{node, folded});
        EXPECT_NE(it, sprites.end());
        const Sprite& s = it->second;
        return *view->host()->widgetPoint({s.at.x, s.top, s.at.z});
    }

    void mouse(QEvent::Type type, const QPointF& at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton) {
        MapHostView* host = view->host();
        QMouseEvent event(type, at, host->mapToGlobal(at), button, type == QEvent::MouseMove ? Qt::NoButton : button,
                          modifiers);
        QApplication::sendEvent(host, &event);
    }

    void key(QWidget* target, int code, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, code, modifiers);
        QApplication::sendEvent(target, &event);
    }

    void TearDown() override {
        view.reset();
        StoreTest::TearDown();
    }

    std::unique_ptr<DiskMapView> view;
};

TEST_F(MapViewTest, TheMapIsDrawnInManyColours) {
    DiskMapView& v = showMap();
    const QImage frame = v.host()->grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    // The board area: the middle of the view, clear of the overlays in the corners.
    std::set<QRgb> colours;
    int background = 0, total = 0;
    const QRgb clear = QColor::fromRgbF(0.051f, 0.082f, 0.157f).rgb();
    for (int y = frame.height() / 5; y < frame.height() * 4 / 5; y += 2)
        for (int x = frame.width() / 5; x < frame.width() * 4 / 5; x += 2) {
            const QRgb p = frame.pixel(x, y) | 0xff000000u;
            colours.insert(p);
            ++total;
            if (std::abs(qRed(p) - qRed(clear)) + std::abs(qGreen(p) - qGreen(clear)) + std::abs(qBlue(p) - qBlue(clear)) < 6)
                ++background;
        }
    EXPECT_GT(colours.size(), 200u);
    EXPECT_LT(background, total / 4) << "the board should cover the middle of the view";
    EXPECT_TRUE(v.host()->rendererError().empty());
}

// With little address space left under the process's limit the map's drawing is not set up at all (a software
// driver's shader compiler crashes when it is refused memory): the view says that the program's memory limit is too
// small, which closing other apps would not mend. Shown again once there is room, the map tries again and draws.
TEST_F(MapViewTest, WithLittleAddressSpaceLeftTheMapNamesTheLimitAndTriesAgainWhenShown) {
    AppStore& s = makeStore();
    s.scanRoot(makeMixedTree());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    view = std::make_unique<DiskMapView>(s);
    column->addWidget(view.get());
    const auto handBack = qScopeGuard([&] { view.reset(); }); // before the window, which would delete it too
    MapHostView* host = view->host();
    ASSERT_NE(host, nullptr);
    double room = 100.0 * 1024 * 1024;
    host->setAddressSpaceProbe([&room] { return std::optional<double>(room); });
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !host->glFailure().empty() || host->frames() > 0; }));
    EXPECT_EQ(host->failure(), MapFailure::memoryLimit);
    EXPECT_EQ(host->glFailure(), mapFailureText(MapFailure::memoryLimit));
    EXPECT_NE(host->glFailure().find("memory limit"), std::string::npos);
    EXPECT_EQ(host->glFailure().find("Close other apps"), std::string::npos);
    EXPECT_EQ(host->frames(), 0);

    // Shown again with the room still short: the same message, tried afresh.
    view->hide();
    view->show();
    ASSERT_TRUE(waitUntil([&] { return !host->glFailure().empty() || host->frames() > 0; }));
    EXPECT_EQ(host->failure(), MapFailure::memoryLimit);

    // The room is there now (the table was looked at meanwhile): shown again, the map draws.
    room = 4.0 * 1024 * 1024 * 1024;
    view->hide();
    view->show();
    ASSERT_TRUE(waitUntil([&] { return host->frames() > 0; }));
    EXPECT_TRUE(host->glFailure().empty());
    EXPECT_EQ(host->failure(), MapFailure::none);
    EXPECT_FALSE(host->grabFramebuffer().isNull());
}

TEST_F(MapViewTest, NothingOutsideTheMapDrawsAGLFrame) {
    // The map beside a text field in one window. While the caret blinks, the text changes, the store changes something
    // the picture does not show and the overlays repaint, no GL frame is drawn, and the window stays a raster window
    // (a window composed with OpenGL redraws the whole of itself through the driver for every caret blink).
    showMap();
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    column->addWidget(field);
    column->addWidget(view.get());
    const auto handBack = qScopeGuard([&] { view.reset(); }); // before the window, which would delete it too
    window.resize(900, 640);
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    MapHostView* host = view->host();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus() && !host->linkRunning(); }));
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->surfaceType(), QSurface::RasterSurface);
    // On a busy machine the window's last resize can come late, and the map draws once at its final size: start
    // counting once no frame has been drawn for half a second.
    for (int quiet = host->frames(), tries = 0; tries < 240; ++tries) {
        spin(std::chrono::milliseconds(500));
        if (host->frames() == quiet && !host->linkRunning()) break;
        quiet = host->frames();
    }

    const int before = host->frames();
    spin(std::chrono::milliseconds(2200)); // two blinks of the caret at least
    field->setText("some text");
    store->tableSort.set("Name");
    host->update();
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(host->frames(), before);

    // A change of the picture does draw.
    store->picks.set({folderBlocks().front().node});
    ASSERT_TRUE(waitUntil([&] { return host->frames() > before; }));
}

TEST_F(MapViewTest, ReducedMotionReachesEveryMapTheViewMakes) {
    DiskMapView& v = showMap();
    AppStore& s = *store;
    v.setReduceMotion(true);
    EXPECT_TRUE(v.host()->scene().reduceMotion);
    // Going inside a folder: the new level is in place as soon as it is entered.
    corvand::FileNode* top = *s.focus;
    s.drill(folderBlocks().front().target);
    ASSERT_TRUE(waitUntil([&] { return v.host()->scene().level()->shown != top; }));
    EXPECT_EQ(v.host()->scene().move().t, 1);
    // A map made later (the focus went away and came back) takes the setting too.
    corvand::FileNode* inside = *s.focus;
    s.focus.set(nullptr);
    ASSERT_EQ(v.host(), nullptr);
    s.focus.set(inside);
    ASSERT_TRUE(waitUntil([&] { return v.host() != nullptr; }));
    EXPECT_TRUE(v.host()->scene().reduceMotion);
}

TEST_F(MapViewTest, TheCrumbsAndLegendServeTheKeyboardAndAssistiveTechnology) {
    DiskMapView& v = showMap();
    AppStore& s = *store;
    s.colorMode.set("By type"); // the mode with a legend of kinds
    corvand::FileNode* top = *s.focus;
    corvand::FileNode* into = folderBlocks().front().target;
    s.drill(into);
    ASSERT_TRUE(waitUntil([&] { return v.host()->scene().level()->shown != top; }));
    ASSERT_TRUE(v.crumbs() && v.legend());
    QAbstractButton* root = nullptr;
    for (auto* b : v.crumbs()->findChildren<QAbstractButton*>())
        if (b->text() == "disk") root = b;
    ASSERT_NE(root, nullptr);

    // Tab reaches the crumb from the map, and Return on it goes into its folder.
    EXPECT_TRUE(root->focusPolicy() & Qt::TabFocus);
    bool reached = false;
    for (QWidget* w = v.nextInFocusChain(); w != &v && !reached; w = w->nextInFocusChain()) reached = w == root;
    EXPECT_TRUE(reached);
    QTest::keyClick(root, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return *s.focus == top; }));

    // Assistive technology finds the legend as one text and the crumbs as buttons it can press.
    s.drill(into);
    ASSERT_TRUE(waitUntil([&] { return *s.focus != top && s.summary->complete && !v.legend()->isHidden(); }));
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&v);
    ASSERT_NE(map, nullptr);
    QAccessibleInterface *legend = nullptr, *crumb = nullptr;
    for (int i = 0; i < map->childCount(); ++i) {
        QAccessibleInterface* child = map->child(i);
        if (child && child->role() == QAccessible::StaticText && child->text(QAccessible::Name).startsWith("Colours: "))
            legend = child;
        if (child && child->role() == QAccessible::ToolBar)
            for (int j = 0; j < child->childCount(); ++j)
                if (child->child(j)->role() == QAccessible::Button && child->child(j)->text(QAccessible::Name) == "disk")
                    crumb = child->child(j);
    }
    ASSERT_NE(legend, nullptr);
    EXPECT_EQ(legend->text(QAccessible::Name).toStdString(), "Colours: " + legendRows(s).front().label + [&] {
        std::string rest;
        for (size_t i = 1; i < legendRows(s).size(); ++i) rest += ", " + legendRows(s)[i].label;
        return rest;
    }());
    ASSERT_NE(crumb, nullptr);
    ASSERT_NE(crumb->actionInterface(), nullptr);
    crumb->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(waitUntil([&] { return *s.focus == top; }));
}

TEST_F(MapViewTest, TheOverlaysTakeTheHighContrastPalette) {
    DiskMapView& v = showMap();
    AppStore& s = *store;
    s.colorMode.set("By type");
    s.drill(folderBlocks().front().target);
    ASSERT_TRUE(waitUntil(
        [&] { return v.crumbs() && v.crumbs()->trail().size() >= 2 && s.summary->complete && !v.legend()->isHidden(); }));
    // The standard and the high-contrast palettes differ in their border and muted text: both overlays show it.
    const QImage crumbs = v.crumbs()->grab().toImage(), legend = v.legend()->grab().toImage();
    s.highContrast.set(true);
    const QImage contrastCrumbs = v.crumbs()->grab().toImage(), contrastLegend = v.legend()->grab().toImage();
    EXPECT_NE(crumbs, contrastCrumbs);
    EXPECT_NE(legend, contrastLegend);
}

TEST_F(MapViewTest, ClicksFollowTheClickTable) {
    showMap();
    AppStore& s = *store;
    const auto blocks = folderBlocks();
    ASSERT_GE(blocks.size(), 2u);
    const QPointF onMovies = onTop(blocks[0].node);
    auto hit = view->host()->itemAt(onMovies);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, blocks[0].node); // the block, not the region beneath nor the tiles on it
    mouse(QEvent::MouseButtonPress, onMovies);
    ASSERT_EQ(s.picks->size(), 1u);
    EXPECT_EQ(*s.selection, hit->node);
    // Ctrl-click extends the picks.
    const QPointF onPhotos = onTop(blocks[1].node);
    auto second = view->host()->itemAt(onPhotos);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->node, blocks[1].node);
    mouse(QEvent::MouseButtonPress, onPhotos, Qt::ControlModifier);
    EXPECT_EQ(s.picks->size(), 2u);
    // Ctrl-click on the bare background keeps them; a plain click there clears them.
    const QPointF outside(5, view->height() - 5);
    ASSERT_FALSE(view->host()->itemAt(outside));
    mouse(QEvent::MouseButtonPress, outside, Qt::ControlModifier);
    EXPECT_EQ(s.picks->size(), 2u);
    mouse(QEvent::MouseButtonPress, outside);
    EXPECT_TRUE(s.picks->empty());
    EXPECT_EQ(*s.selection, nullptr);
    // A double-click on a folder's box goes inside; on the background, one level up.
    corvand::FileNode* root = *s.focus;
    hit = view->host()->itemAt(onMovies);
    ASSERT_TRUE(hit);
    mouse(QEvent::MouseButtonPress, onMovies);
    mouse(QEvent::MouseButtonDblClick, onMovies);
    EXPECT_EQ(*s.focus, hit->target);
    EXPECT_NE(*s.focus, root);
    mouse(QEvent::MouseButtonDblClick, outside);
    EXPECT_EQ(*s.focus, hit->target->parent());
    ASSERT_TRUE(waitUntil([&] { return !view->host()->linkRunning(); }));
    for (int i = 0; i < 4; ++i) mouse(QEvent::MouseButtonDblClick, outside); // at the top of the scan, nothing more
    EXPECT_EQ(*s.focus, root);
}

TEST_F(MapViewTest, ThePointerCountsOnlyWhileTheWindowIsActive) {
    DiskMapView& v = showMap();
    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    const std::vector<MapItem> blocks = folderBlocks();
    ASSERT_FALSE(blocks.empty());
    const QPointF on = onTop(blocks.front().target);
    mouse(QEvent::MouseMove, on);
    ASSERT_TRUE(v.host()->scene().hover.has_value()); // active: the box under the pointer is hovered

    // Another window becomes active: the hover goes, and moving over the map does not bring it back.
    QLabel other("other");
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(v.host()->scene().hover.has_value());
    mouse(QEvent::MouseMove, on + QPointF(1, 1));
    EXPECT_FALSE(v.host()->scene().hover.has_value());
    EXPECT_EQ(v.host()->scene().tiltGoalX, 0);

    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    mouse(QEvent::MouseMove, on);
    EXPECT_TRUE(v.host()->scene().hover.has_value());
}

TEST_F(MapViewTest, KeysAndMenu) {
    showMap();
    AppStore& s = *store;
    MapHostView* host = view->host();
    const auto& children = s.summary->children;
    ASSERT_GE(children.size(), 3u);
    key(host, Qt::Key_Down);
    EXPECT_EQ(*s.selection, children.front());
    key(host, Qt::Key_Up);
    EXPECT_EQ(*s.selection, children.front()); // no wrap at the top
    key(host, Qt::Key_Escape);
    EXPECT_EQ(*s.selection, nullptr);
    key(host, Qt::Key_Up);
    EXPECT_EQ(*s.selection, children.back());
    corvand::FileNode* root = *s.focus;
    corvand::FileNode* into = *s.selection;
    key(host, Qt::Key_Return);
    EXPECT_EQ(*s.focus, into);
    key(host, Qt::Key_Escape); // no selection: up one level
    EXPECT_EQ(*s.focus, root);
    // Delete without Ctrl is not the map's.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(host, &del);
    EXPECT_FALSE(del.isAccepted());

    // Right-click on an unpicked box picks it, then shows the map's menu.
    ASSERT_TRUE(waitUntil([&] { return !host->linkRunning(); }));
    const auto blocks = folderBlocks();
    ASSERT_FALSE(blocks.empty());
    const QPointF at = onTop(blocks[0].node);
    const auto item = host->itemAt(at);
    ASSERT_TRUE(item);
    QTimer::singleShot(300, [] {
        if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    });
    QContextMenuEvent context(QContextMenuEvent::Mouse, at.toPoint(), host->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(host, &context);
    EXPECT_EQ(*s.selection, item->node);
    EXPECT_EQ(*s.picks, std::vector<corvand::FileNode*>{item->node});
    auto menu = host->menuFor(*item);
    QStringList titles;
    std::vector<bool> enabled;
    for (QAction* a : menu->actions()) {
        titles << (a->isSeparator() ? "-" : a->text());
        enabled.push_back(a->isEnabled());
    }
    EXPECT_EQ(titles, (QStringList{"Go Inside", "Quick Look", "Show in Files", "Open", "Copy Path", "-", "Add to Cleanup"}));
    EXPECT_TRUE(enabled[0]);
    EXPECT_TRUE(enabled[2] && enabled[4]);
    EXPECT_TRUE(enabled[6]);
    menu->actions()[4]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), item->node->path());
    menu->actions()[0]->trigger();
    EXPECT_EQ(*s.focus, item->target);
}

TEST_F(MapViewTest, TheWrapperHandlesKeysOnTheSummaryList) {
    showMap();
    AppStore& s = *store;
    const std::vector<corvand::FileNode*> children = s.summary->children;
    ASSERT_GE(children.size(), 2u);
    corvand::FileNode* root = *s.focus;
    key(view.get(), Qt::Key_Down);
    EXPECT_EQ(*s.selection, children[0]);
    key(view.get(), Qt::Key_Down);
    EXPECT_EQ(*s.selection, children[1]);
    key(view.get(), Qt::Key_Right); // into the selected folder
    EXPECT_EQ(*s.focus, children[1]);
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete && !s.summary->children.empty(); }));
    key(view.get(), Qt::Key_Escape); // no selection: up
    EXPECT_EQ(*s.focus, root);
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
    key(view.get(), Qt::Key_Up);
    EXPECT_EQ(*s.selection, s.summary->children.back());
    key(view.get(), Qt::Key_Escape);
    EXPECT_EQ(*s.selection, nullptr);
    key(view.get(), Qt::Key_Escape); // at the scan root: nothing more
    EXPECT_EQ(*s.focus, root);
}

// Run by its own ctest entry with the driver capped below OpenGL 3.3: the view says so instead of drawing.
TEST_F(StoreTest, WithoutOpenGL33TheViewShowsAMessage) {
    if (!std::getenv("VELLUMIN_MAP_TEST_NO_GL33")) GTEST_SKIP() << "runs only with the driver capped below OpenGL 3.3";
    AppStore& s = makeStore();
    s.scanRoot(makeTree("tree"));
    ASSERT_TRUE(waitForScan());
    DiskMapView view(s);
    view.resize(400, 300);
    view.show();
    spin(std::chrono::milliseconds(200));
    EXPECT_EQ(view.host(), nullptr);
    ASSERT_NE(view.message(), nullptr);
    EXPECT_EQ(view.message()->text().toStdString(), "The storage map needs OpenGL 3.3, which this system does not offer.");
}

// The map names why it cannot be drawn: without a context or short of memory it does not blame the OpenGL version.
TEST(MapFailureText, NamesTheCause) {
    const std::string old = "The storage map needs OpenGL 3.3; this system offers 3.0.";
    const struct {
        MapFailure cause;
        std::string detail, text;
    } cases[] = {
        {MapFailure::noContext, "", "The storage map can’t be drawn because the system gave it no OpenGL context. Try "
                                    "again after restarting Vellumin."},
        {MapFailure::outOfMemory, "", "The storage map can’t be drawn because this computer ran short of memory. Close "
                                      "other apps or scan a smaller folder, then open the map again."},
        {MapFailure::memoryLimit, "", "The storage map can’t be drawn because the memory limit set for Vellumin "
                                      "(ulimit -v) leaves it too little room. Start Vellumin with a higher limit or "
                                      "none, or scan a smaller folder, then open the map again."},
        {MapFailure::oldOpenGL, "", "The storage map needs OpenGL 3.3, which this system does not offer."},
        {MapFailure::oldOpenGL, old, old},
        {MapFailure::refused, "The storage map's shaders did not build: 0:1(10): error",
         "The storage map's shaders did not build: 0:1(10): error"},
    };
    for (const auto& c : cases) EXPECT_EQ(mapFailureText(c.cause, c.detail), c.text) << c.text;

    constexpr double kMiB = 1024.0 * 1024;
    const struct {
        std::optional<double> room, available;
        bool runsShort;
    } memory[] = {
        {std::nullopt, std::nullopt, false},
        {std::nullopt, 8192 * kMiB, false},
        {100 * kMiB, 8192 * kMiB, true},  // ulimit -v nearly used up
        {std::nullopt, 200 * kMiB, true}, // the system's memory nearly gone
        {2048 * kMiB, 1024 * kMiB, false},
    };
    for (const auto& m : memory)
        EXPECT_EQ(memoryRunsShort(m.room, m.available), m.runsShort)
            << m.room.value_or(-1) / kMiB << " MiB room, " << m.available.value_or(-1) / kMiB << " MiB available";
    // Which memory ran short: the program's own limit when the room under it is short, else the computer's.
    EXPECT_EQ(memoryFailure(100 * kMiB), MapFailure::memoryLimit);
    EXPECT_EQ(memoryFailure(4096 * kMiB), MapFailure::outOfMemory);
    EXPECT_EQ(memoryFailure(std::nullopt), MapFailure::outOfMemory);
}

TEST(MapFailureText, ARendererWithoutAContextSaysSo) {
    if (memoryRunsShort()) GTEST_SKIP() << "memory runs short here";
    MapRenderer renderer;
    EXPECT_FALSE(renderer.initialize());
    EXPECT_EQ(renderer.failure(), MapFailure::noContext);
    EXPECT_EQ(renderer.error(), mapFailureText(MapFailure::noContext));
}

TEST_F(StoreTest, TheViewIsEmptyWithoutAFocus) {
    AppStore& s = makeStore();
    DiskMapView view(s);
    view.resize(400, 300);
    EXPECT_EQ(view.host(), nullptr);
    EXPECT_EQ(view.focusPolicy(), Qt::NoFocus);
}

TEST_F(StoreTest, AtMost200AccessibleItems) {
    AppStore& s = makeStore();
    corvand::testing::TreeBuilder b("/a");
    for (int i = 0; i < 250; ++i) b.file(b.root(), "f" + std::to_string(i), 10 + i);
    auto tree = b.finish();
    DiskMapView view(s);
    QAccessibleInterface* map = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->text(QAccessible::Name).toStdString(),
              "Storage map. Arrow keys select; Return goes inside a folder; Space previews. Use List for all items.");
    EXPECT_EQ(map->childCount(), 0);
    corvand::FocusSummary summary;
    const auto all = tree->root()->children();
    summary.children.assign(all.begin(), all.begin() + 3);
    s.summary.set(summary);
    ASSERT_EQ(map->childCount(), 3);
    QAccessibleInterface* first = map->child(0);
    EXPECT_EQ(first->role(), QAccessible::Button);
    EXPECT_EQ(first->text(QAccessible::Name).toStdString().rfind(std::string(summary.children[0]->name()) + ", ", 0), 0u);
    first->actionInterface()->doAction("Select");
    EXPECT_EQ(*s.selection, summary.children[0]);
    summary.children.assign(all.begin(), all.end());
    summary.revision = corvand::nextRevision();
    s.summary.set(summary);
    EXPECT_EQ(map->childCount(), 200);
}

TEST_F(StoreTest, CrumbsAndLegend) {
    AppStore& s = makeStore();
    corvand::testing::TreeBuilder b("/t");
    corvand::FileNode* n = b.root();
    std::vector<corvand::FileNode*> chain{n};
    for (const char* name : {"a", "b", "c", "d", "e"}) chain.push_back(n = b.folder(n, name));
    b.file(n, "f", 10);
    auto tree = b.finish();
    auto titles = [](const std::vector<Crumb>& crumbs) {
        std::string out;
        for (const auto& c : crumbs) out += c.separator + c.title + (c.style == Crumb::Style::current ? "*" : c.style == Crumb::Style::muted ? "~" : "") + " ";
        return out;
    };
    // Five entries: all shown. Six: the first, "› … ›", the last three.
    EXPECT_EQ(titles(crumbTrail(s, chain[4], chain[4])), "t ›a ›b ›c ›d* ");
    EXPECT_EQ(titles(crumbTrail(s, chain[5], chain[5])), "t › … ›c ›d ›e* ");
    // The map descended below the focus: the folders between are muted buttons, the shown one is the plain end.
    EXPECT_EQ(titles(crumbTrail(s, chain[1], chain[3])), "t ›a ›b~ ›c* ");

    s.colorMode.set("By age");
    EXPECT_EQ(legendRows(s).size(), 3u);
    s.colorMode.set("By folder");
    EXPECT_TRUE(legendRows(s).empty());
    s.colorMode.set("By type");
    corvand::FocusSummary summary;
    for (int k = 0; k < 9; ++k) summary.kinds[corvand::kAllFileKinds[static_cast<size_t>(k)]] = k * 100;
    s.summary.set(summary);
    const auto rows = legendRows(s);
    ASSERT_EQ(rows.size(), 6u); // at most six, largest first, none with 0 bytes
    EXPECT_EQ(rows.front().label, std::string(corvand::label(corvand::kAllFileKinds[8])));
    s.category.set(corvand::FileKind::video);
    EXPECT_TRUE(legendRows(s).empty());
}

// A folder named "R&D" in the trail shows its "&" as itself and makes no letter of its name a shortcut: Alt+D does
// not go into it. A click on a crumb leaves the keyboard focus where it was.
TEST_F(StoreTest, AnAmpersandInACrumbIsNoShortcut) {
    AppStore& s = makeStore();
    const auto root = folder / "R&D";
    std::filesystem::create_directories(root / "inner");
    std::ofstream(root / "inner" / "data.bin") << std::string(4096, 'x');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    corvand::FileNode* inner = (*s.scan)->root->descendant((root / "inner").string());
    ASSERT_NE(inner, nullptr);
    s.drill(inner);
    ASSERT_EQ(*s.focus, inner);

    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* elsewhere = new QLineEdit(&window);
    column->addWidget(elsewhere);
    auto* crumbs = new MapCrumbs(s, &window);
    column->addWidget(crumbs);
    crumbs->setTrail(crumbTrail(s, inner, inner), false);
    window.resize(600, 120);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QAbstractButton* crumb = nullptr;
    for (auto* b : crumbs->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "R&D") crumb = b;
    ASSERT_NE(crumb, nullptr);
    EXPECT_EQ(crumbs->shownCrumbs().front().text, "R&D");
    EXPECT_TRUE(crumb->shortcut().isEmpty());

    elsewhere->setFocus(Qt::TabFocusReason);
    QTest::keyClick(elsewhere, Qt::Key_D, Qt::AltModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(*s.focus, inner);

    QTest::mouseClick(crumb, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), elsewhere);
    ASSERT_TRUE(waitUntil([&] { return *s.focus == (*s.scan)->root; }));
}

TEST_F(MapViewTest, LabelsStayOnOneLineAndApart) {
    // Folders whose names hold line breaks and tabs, beside ordinary ones.
    const auto root = folder / "odd";
    int n = 0;
    for (const char* name : {"two\nlines", "three\nshort\nlines", "tab\tin it", "plain", "another\rone"}) {
        std::filesystem::create_directories(root / name);
        std::ofstream(root / name / "data.bin") << std::string(static_cast<size_t>(40000 * (++n)), 'x');
    }
    AppStore& s = makeStore();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
    view = std::make_unique<DiskMapView>(s);
    view->resize(900, 600);
    view->show();
    ASSERT_TRUE(waitUntil([&] { return view->host() && view->host()->scene().level() && !view->host()->linkRunning(); }));
    view->host()->grabFramebuffer(); // one more frame, drawn now
    const auto& drawn = view->host()->drawnLabels();
    ASSERT_GE(drawn.size(), 3u);
    QStringList names;
    for (const auto& label : drawn) names << label.name;
    EXPECT_TRUE(names.contains("two\\nlines")) << names.join("|").toStdString();
    for (size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_FALSE(drawn[i].name.contains('\n') || drawn[i].name.contains('\r') || drawn[i].name.contains('\t'));
        EXPECT_DOUBLE_EQ(drawn[i].rect.height(), drawn[0].rect.height()); // every panel two rows high
        for (size_t j = i + 1; j < drawn.size(); ++j)
            EXPECT_FALSE(drawn[i].rect.intersects(drawn[j].rect)) << drawn[i].name.toStdString() << " / " << drawn[j].name.toStdString();
    }
}

TEST_F(MapViewTest, AFolderOfEmptyFilesSaysWhatItHolds) {
    // A folder of empty files has no bytes to draw a box for; the map says what it holds on the bare board.
    const auto root = folder / "blank";
    std::filesystem::create_directories(root);
    for (int i = 0; i < 1500; ++i) std::ofstream(root / ("empty" + std::to_string(i)));
    AppStore& s = makeStore();
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    ASSERT_TRUE(waitUntil([&] { return s.summary->complete; }));
    for (bool labels : {true, false}) {
        s.labels.set(labels);
        view = std::make_unique<DiskMapView>(s);
        view->resize(900, 600);
        view->show();
        ASSERT_TRUE(waitUntil(
            [&] { return view->host() && view->host()->scene().level() && !view->host()->linkRunning(); }));
        EXPECT_TRUE(view->host()->scene().level()->items().empty());
        view->host()->grabFramebuffer();
        const auto& drawn = view->host()->drawnLabels();
        ASSERT_EQ(drawn.size(), 1u) << "labels " << labels;
        EXPECT_EQ(drawn[0].name, "blank");
        EXPECT_EQ(drawn[0].detail, "1,500 empty files");
        // On the middle of the map.
        EXPECT_NEAR(drawn[0].rect.center().x(), 450, 60);
        EXPECT_TRUE(QRectF(view->host()->rect()).contains(drawn[0].rect));
    }
}

// "Copy Path" chosen in the map's own menu puts the box's path on the clipboard and says so, as everywhere else.
TEST_F(MapViewTest, CopyPathFromTheMapsMenuSaysPathCopied) {
    showMap();
    AppStore& s = *store;
    MapHostView* host = view->host();
    const auto blocks = folderBlocks();
    ASSERT_FALSE(blocks.empty());
    const QPointF at = onTop(blocks[0].node);
    const auto item = host->itemAt(at);
    ASSERT_TRUE(item);
    QGuiApplication::clipboard()->clear();
    s.banner.set(std::nullopt);

    // The menu opens on a right click; "Copy Path" is clicked in it.
    bool clicked = false;
    QTimer::singleShot(200, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        for (QAction* a : menu->actions())
            if (a->text() == "Copy Path") {
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(a).center());
                clicked = true;
            }
        if (QApplication::activePopupWidget() == menu) menu->close();
    });
    QContextMenuEvent context(QContextMenuEvent::Mouse, at.toPoint(), host->mapToGlobal(at.toPoint()));
    QApplication::sendEvent(host, &context);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), item->node->path());
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_EQ(**s.banner, "Path copied");
    EXPECT_TRUE(*s.bannerTransient);
}

// A banner, the cleanup bar or a taller window changes only the map's height: the boxes stay where they were laid
// out (no new layout is even asked for), and only the camera frames the same board in the new height. A change of
// width does lay the level out again.
TEST_F(MapViewTest, AChangeOfHeightNeverMovesTheBoxes) {
    DiskMapView& v = showMap();
    MapHostView* host = v.host();
    const auto places = [&] {
        std::vector<std::array<double, 4>> out;
        for (const MapItem& item : host->scene().level()->items()) out.push_back({item.x, item.z, item.w, item.d});
        return out;
    };
    // Drawn once at least, so the level is on the screen.
    ASSERT_FALSE(host->grabFramebuffer().isNull());
    const auto before = places();
    const int generation = host->generation();
    for (const int height : {440, 600, 380, 820, 600}) { // a banner and the cleanup bar, gone, both again, taller
        v.resize(900, height);
        ASSERT_TRUE(waitUntil([&] { return host->height() == height && !host->linkRunning(); })) << height;
        EXPECT_EQ(host->generation(), generation) << height;
        EXPECT_EQ(places(), before) << height;
        // The whole board still shows: its near corners are inside the view.
        const double w = host->scene().width() / 2, d = host->scene().depth() / 2;
        for (const double x : {-w, w}) {
            const auto corner = host->widgetPoint({x, 0, d});
            ASSERT_TRUE(corner) << height;
            EXPECT_TRUE(QRectF(host->rect()).contains(*corner)) << height << " " << corner->x() << "," << corner->y();
        }
    }
    // A much wider view makes a board of another shape.
    v.resize(1400, 600);
    ASSERT_TRUE(waitUntil([&] { return host->generation() != generation && !host->linkRunning(); }));
    EXPECT_NEAR(host->scene().depth(), boardDepth(1400, 600), 1e-9);
}

// Six levels of 45-letter names: the trail never runs past the width it is given, and the shown folder's crumb always
// shows, whole wherever it fits on its own; earlier crumbs are shortened first, then collapse into "…".
TEST_F(StoreTest, TheCrumbTrailKeepsToTheMapsWidth) {
    AppStore& s = makeStore();
    corvand::testing::TreeBuilder b("/t");
    corvand::FileNode* n = b.root();
    std::vector<corvand::FileNode*> chain{n};
    for (char c = 'a'; c < 'f'; ++c) chain.push_back(n = b.folder(n, std::string(1, c) + std::string(44, 'x')));
    b.file(n, "f", 10);
    auto tree = b.finish();
    QWidget map;
    map.resize(1600, 600);
    auto* crumbs = new MapCrumbs(s, &map);
        struct Case {
        corvand::FileNode* focus;
        int width;
        bool currentWhole;
    };
    for (const Case& c : {Case{chain[5], 1560, true}, Case{chain[5], 900, true}, Case{chain[5], 500, true},
                          Case{chain[5], 360, false}, Case{chain[5], 200, false}, Case{chain[4], 700, true},
                          Case{chain[2], 420, true}}) {
        const std::string at = std::to_string(c.width) + " " + std::string(c.focus->name());
        crumbs->setTrail(crumbTrail(s, c.focus, c.focus), false);
        crumbs->setAvailableWidth(c.width);
        QApplication::processEvents();
        EXPECT_LE(crumbs->width(), c.width) << at;
        const auto shown = crumbs->shownCrumbs();
        ASSERT_FALSE(shown.empty()) << at;
        EXPECT_TRUE(shown.back().visible) << at;
        EXPECT_FALSE(shown.back().text.isEmpty()) << at;
        if (c.currentWhole) {
            EXPECT_EQ(shown.back().text.toStdString(), c.focus->name()) << at;
        }
        // Every widget of the trail lies inside it (none is pushed past its edge).
        for (QWidget* child : crumbs->findChildren<QWidget*>())
            if (!child->isHidden()) {
                EXPECT_TRUE(crumbs->rect().contains(child->geometry())) << at;
            }
    }
    // With room for everything nothing is shortened; with less, earlier crumbs are shortened before any collapses.
    crumbs->setTrail(crumbTrail(s, chain[5], chain[5]), false);
    crumbs->setAvailableWidth(1560);
    for (const auto& c : crumbs->shownCrumbs()) EXPECT_TRUE(c.visible && !c.text.contains(QChar(0x2026)));
    crumbs->setAvailableWidth(900);
    auto shown = crumbs->shownCrumbs();
    EXPECT_TRUE(std::all_of(shown.begin(), shown.end(), [](const auto& c) { return c.visible; }));
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end() - 1, [](const auto& c) { return c.text.contains(QChar(0x2026)); }));
    EXPECT_FALSE(shown.back().text.contains(QChar(0x2026)));
    crumbs->setAvailableWidth(360);
    shown = crumbs->shownCrumbs();
    EXPECT_FALSE(std::all_of(shown.begin(), shown.end(), [](const auto& c) { return c.visible; }));
}
