// The Similar Photos screen: its texts, its states over a store, the tiles' selection and the thumbnail cache over real
// image files.

#include <gtest/gtest.h>

#include <fstream>

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

#include "common/testing/DeadMount.h"
#include "common/testing/TempFolder.h"
#include "common/testing/ThreadsCannotStart.h"
#include "kit/KitAssets.h"
#include "kit/KitEnvironment.h"
#include "kit/KitText.h"
#include "kit/WorkProgress.h"
#include "photos/testing/PhotoFixtures.h"
#include "shell/NoticeBanner.h"
#include "similar/PhotoThumbnail.h"
#include "similar/SimilarPhotosWorkspace.h"
#include "similar/SimilarTexts.h"
#include "testing/DeadMount.h"
#include "testing/EventLoop.h"
#include "testing/KitTexts.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::similar;
using corvand::SimilarGroup;
using corvand::SimilarPhoto;
using corvand::SimilarProgress;
using corvand::SimilarReport;
namespace photos = corvand::testing::photos;

namespace {

// Builds a photo whose name is the part after the last slash. For a path without a slash, npos + 1
// wraps to 0 and the whole path becomes the name. The pixel size is fixed at 4000 by 3000, which
// the label tests rely on.
SimilarPhoto photo(const std::string& path, int64_t bytes = 1'000'000) {
    SimilarPhoto p;
    p.path = path;
    p.name = path.substr(path.rfind('/') + 1);
    p.bytes = bytes;
    p.pixelWidth = 4000;
    p.pixelHeight = 3000;
    return p;
}

// Five photos in groups of three and two. Tests index the tiles in this order: 0 to 2 are the
// first group, 3 and 4 the second. b2.jpg has half the usual bytes, so a sum over a mixed
// selection differs from count times 1 MB.
SimilarReport twoGroups() {
    SimilarReport report;
    report.groups = {SimilarGroup{{photo("/p/a1.jpg"), photo("/p/a2.jpg"), photo("/p/a3.jpg")}},
                     SimilarGroup{{photo("/p/b1.jpg"), photo("/p/b2.jpg", 500'000)}}};
    // The three counters agree with each other: 9 analysed plus 1 unreadable make 10 examined.
    report.examined = 10;
    report.analysed = 9;
    report.unreadable = 1;
    return report;
}

// The two cases with a total of 0 differ in the phase, which alone has to choose their text. 1 of
// 1 checks the singular, and 1234 the digit grouping.
TEST(SimilarTexts, ProgressDetail) {
    struct Case {
        std::optional<SimilarProgress> progress;
        const char* expected;
    } cases[] = {
        {std::nullopt, "Starting\u2026"},
        {SimilarProgress{"Finding photos", 0, 0, ""}, "Looking for photos\u2026"},
        {SimilarProgress{"Grouping similar photos", 0, 0, "12 photos"}, "Matching near-identical shots\u2026"},
        {SimilarProgress{"Comparing photos", 1, 1, "a.jpg"}, "1 of 1 photo"},
        {SimilarProgress{"Comparing photos", 3, 1234, "a.jpg"}, "3 of 1,234 photos"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressDetail(c.progress), c.expected);
}

TEST(SimilarTexts, SummaryNothingFoundAndSelection) {
    SimilarReport one;
    // The first photo is the one to keep, so its 1 MB stays out of the extra bytes and the 2.5 MB
    // of the second is the whole sum.
    one.groups = {SimilarGroup{{photo("/a.jpg"), photo("/b.jpg", 2'500'000)}}};
    one.examined = 1500;
    one.analysed = 1500;
    EXPECT_EQ(summaryLine(one), "1 group \u00b7 2.5 MB in extra versions \u00b7 1,500 photos compared");
    // A stopped search tells how many photos it compared, not how many it had collected.
    one.cancelled = true;
    // Differs from the 1,500 examined, so quoting the wrong counter would fail the next check.
    one.analysed = 120;
    EXPECT_EQ(summaryLine(one), "1 group \u00b7 2.5 MB in extra versions \u00b7 stopped after 120 photos");

    // An untouched report counts as a finished search that found nothing: zero photos, plural, not
    // stopped.
    SimilarReport none;
    EXPECT_EQ(nothingFoundDetail(none), "Checked 0 photos in Pictures, Desktop, Documents and Downloads.");
    none.examined = 1;
    EXPECT_EQ(nothingFoundTitle(none), "No similar photos found");
    EXPECT_EQ(nothingFoundDetail(none), "Checked 1 photo in Pictures, Desktop, Documents and Downloads.");
    // 800 and 1 are far apart, so the stopped text can pass only by using `analysed`, which also
    // gives the singular.
    none.examined = 800;
    none.analysed = 1;
    none.cancelled = true;
    EXPECT_EQ(nothingFoundTitle(none), "Search stopped");
    EXPECT_EQ(nothingFoundDetail(none), "Stopped after comparing 1 photo. Scan again to compare them all.");

    const SimilarReport report = twoGroups();
    EXPECT_EQ(selectionLine(report, {}), "Select the versions you don\u2019t need");
    // A selection that misses the report entirely reads the same as an empty one.
    EXPECT_EQ(selectionLine(report, {"/elsewhere.jpg"}), "Select the versions you don\u2019t need");
    // 1,000,000 + 500,000 bytes give 1.5 MB; the path outside the report changes neither number.
    EXPECT_EQ(selectionLine(report, {"/p/a2.jpg", "/p/b2.jpg", "/elsewhere.jpg"}), "2 photos selected \u00b7 1.5 MB");
    EXPECT_EQ(selectionLine(report, {"/p/a1.jpg"}), "1 photo selected \u00b7 1 MB");

    EXPECT_EQ(tileLabel(photo("/p/IMG_1.jpg"), true), "IMG_1.jpg, 4000 by 3000, suggested to keep");
    EXPECT_EQ(tileLabel(photo("/p/IMG_1.jpg"), false), "IMG_1.jpg, 4000 by 3000");
    EXPECT_EQ(tileDetail(photo("/p/IMG_1.jpg", 2'100'000)), "4000\u00d73000 \u00b7 2.1 MB");
}

// Shares one environment and one thumbnail cache per test. Screens are made inside the test bodies
// and take both by reference, so they are destroyed before these members are.
class SimilarScreenTest : public vellumin::testing::StoreTest {
protected:
    KitEnvironment environment{std::make_shared<KitAssets>("")};
    ThumbnailCache thumbnails;
};

TEST_F(SimilarScreenTest, StatesFollowTheStore) {
    AppStore& s = makeStore();
    SimilarPhotosWorkspace screen(s, environment, thumbnails);
    // No report and no running search leave the screen at its start page.
    EXPECT_EQ(screen.state(), SimilarPhotosWorkspace::State::start);
    EXPECT_TRUE(screen.startButton());
    EXPECT_FALSE(screen.scanAgainButton());

    // No event loop turn lies between the set and the checks, so the screen has to answer for the
    // new store value at once.
    s.similarBusy.set(true);
    EXPECT_EQ(screen.state(), SimilarPhotosWorkspace::State::searching);
    ASSERT_TRUE(screen.progressPanel());
    EXPECT_FALSE(screen.scanAgainButton());
    // No progress value has been set yet, so the bar has no fraction to show. The 1 of 1 set below
    // gives 1 / 1 = 1.0.
    EXPECT_FALSE(screen.progressPanel()->bar()->fraction());
    WorkProgress* panel = screen.progressPanel();
    s.similarProgress.set(SimilarProgress{"Comparing photos", 1, 1, "a.jpg"});
    EXPECT_EQ(screen.progressPanel(), panel); // updated in place: its clock keeps running
    EXPECT_EQ(panel->bar()->fraction(), 1.0);
    EXPECT_EQ(panel->currentText()->text(), "a.jpg");

    // The report is set while the search still counts as busy. Clearing busy first would leave
    // neither a search nor a report, which is the start page, before the result arrived.
    s.similar.set(SimilarReport{});
    s.similarBusy.set(false);
    EXPECT_EQ(screen.state(), SimilarPhotosWorkspace::State::nothingFound);
    EXPECT_TRUE(screen.scanAgainButton());

    s.similar.set(twoGroups());
    EXPECT_EQ(screen.state(), SimilarPhotosWorkspace::State::results);
    EXPECT_TRUE(screen.scanAgainButton());
    EXPECT_FALSE(screen.startButton());
    // Three tiles from the first group and two from the second.
    ASSERT_EQ(screen.tiles().size(), 5u);
    // The first photo of a group is its best, so tiles 0 and 3 carry the mark.
    EXPECT_TRUE(screen.tiles()[0]->best());
    EXPECT_FALSE(screen.tiles()[1]->best());
    EXPECT_TRUE(screen.tiles()[3]->best());
}

TEST_F(SimilarScreenTest, TilesToggleTheSelectionAndTheBarFollows) {
    AppStore& s = makeStore();
    s.similar.set(twoGroups());
    SimilarPhotosWorkspace screen(s, environment, thumbnails);
    ASSERT_TRUE(screen.reviewButton());
    // With nothing selected there is nothing to review, and the bar shows its hint instead of a
    // count.
    EXPECT_FALSE(screen.reviewButton()->isEnabled());
    EXPECT_EQ(screen.selectionText()->text(), "Select the versions you don\u2019t need");

    // Paths outside the report count for nothing.
    s.similarSelection.set({"/not/shown.jpg"});
    EXPECT_FALSE(screen.reviewButton()->isEnabled());

    PhotoTile* second = screen.tiles()[1];
    // The click is checked at both ends: the path must reach the store's selection, and the tile
    // and the bar must show it.
    second->click();
    EXPECT_TRUE(s.similarSelection->contains("/p/a2.jpg"));
    EXPECT_TRUE(second->selectedForRemoval());
    EXPECT_EQ(second->accessibleDescription(), "selected for removal");
    EXPECT_EQ(screen.tiles()[1], second); // the list is not rebuilt for a selection
    EXPECT_EQ(screen.selectionText()->text(), "1 photo selected \u00b7 1 MB");
    EXPECT_TRUE(screen.reviewButton()->isEnabled());

    // The best photo can be selected too; its label still says it is suggested to keep.
    screen.tiles()[0]->click();
    EXPECT_TRUE(screen.tiles()[0]->selectedForRemoval());
    EXPECT_EQ(screen.tiles()[0]->accessibleName(), "a1.jpg, 4000 by 3000, suggested to keep");

    // A cleanup holding the action token disables the review; its release enables it again.
    s.activeCleanup.set(std::string("token"));
    EXPECT_FALSE(screen.reviewButton()->isEnabled());
    s.activeCleanup.set(std::nullopt);
    EXPECT_TRUE(screen.reviewButton()->isEnabled());

    // Clicking twice leaves the selection as it was.
    second->click();
    // a2.jpg was selected before these two clicks: the first takes it out and the second puts it
    // back.
    second->click();
    EXPECT_TRUE(s.similarSelection->contains("/p/a2.jpg"));
}

// Follows the cache through its `finished` signal: the test waits for the next signal count before
// looking at a result, while `decodesStarted()` tells whether a request led to work.
TEST_F(SimilarScreenTest, ThumbnailsAreDecodedOnceAndCachedByCost) {
    corvand::testing::TempFolder tmp("thumbs");
    const std::string wide = tmp.path("wide.jpg"), tall = tmp.path("tall.jpg"), bad = tmp.path("bad.jpg");
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::shapes, 1, 1200, 400), wide));
    ASSERT_TRUE(photos::writeCopy(photos::drawScene(photos::SceneKind::gradient, 2, 400, 300), photos::Copy::rotated,
                                  tall));
    std::ofstream(bad) << "not an image";

    // Small enough that the first two pictures fit and the third forces something out; the sums
    // are worked out where the third is requested.
    ThumbnailCache cache(400'000);
    QSignalSpy finished(&cache, &ThumbnailCache::finished);
    cache.request(QString::fromStdString(wide), 300);
    cache.request(QString::fromStdString(wide), 300); // already decoding: no second decode
    EXPECT_EQ(cache.decodesStarted(), 1);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 1; }));
    const QImage* picture = cache.find(QString::fromStdString(wide));
    ASSERT_TRUE(picture);
    // The source is 1200 by 400. Scaling the longer side to 300 divides both by 4, which gives 300
    // by 100.
    EXPECT_EQ(picture->width(), 300); // the longer side, never the full size
    EXPECT_EQ(picture->height(), 100);
    cache.request(QString::fromStdString(wide), 300); // cached: nothing to do
    EXPECT_EQ(cache.decodesStarted(), 1);

    // Turned upright by its orientation: the stored picture is 300 wide and 400 high.
    cache.request(QString::fromStdString(tall), 300);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 2; }));
    ASSERT_TRUE(cache.find(QString::fromStdString(tall)));
    // Upright, the scene is 400 by 300 again, so the longer side becomes 300 and the height 300 ×
    // 300 / 400 = 225. Ignoring the orientation would give 225 by 300.
    EXPECT_EQ(cache.find(QString::fromStdString(tall))->width(), 300);
    EXPECT_EQ(cache.find(QString::fromStdString(tall))->height(), 225);

    // Not an image: reported, not cached, not tried again while it stays as it is.
    cache.request(QString::fromStdString(bad), 300);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 3; }));
    // Index 2 is the third signal, and its second argument says whether the decode gave a picture.
    EXPECT_FALSE(finished.at(2).at(1).toBool());
    EXPECT_FALSE(cache.find(QString::fromStdString(bad)));
    cache.request(QString::fromStdString(bad), 300);
    // One decode for each of the three files; the repeated requests added none.
    EXPECT_EQ(cache.decodesStarted(), 3);

    // The byte limit holds: 300 × 100 and 300 × 225 pictures of three bytes a pixel fit in 400,000 bytes, a third
    // one of 300 × 300 does not, so the oldest leaves.
    EXPECT_LE(cache.totalCost(), cache.costLimit());
    // At three bytes a pixel the first two pictures cost 90,000 + 202,500 = 292,500 bytes. The
    // square adds 270,000, which makes 562,500 and passes the limit of 400,000.
    const std::string square = tmp.path("square.jpg");
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::noise, 3, 600, 600), square));
    cache.request(QString::fromStdString(square), 300);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 4; }));
    EXPECT_TRUE(cache.find(QString::fromStdString(square)));
    EXPECT_LE(cache.totalCost(), cache.costLimit());
    // Asks merely that the two older pictures are not both still there, so the check does not
    // depend on how many had to leave.
    EXPECT_FALSE(cache.find(QString::fromStdString(wide)) && cache.find(QString::fromStdString(tall)));
}

// Requests must be served by decoders that the cache already has, because starting a thread on
// demand would fail here.
TEST_F(SimilarScreenTest, ThumbnailsAreDecodedWhenNoNewThreadCanStart) {
    corvand::testing::TempFolder tmp("thumbs-threads");
    const std::string first = tmp.path("first.jpg"), second = tmp.path("second.jpg");
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::shapes, 1, 400, 300), first));
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::gradient, 2, 300, 400), second));
    ThumbnailCache cache;
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return cache.idle(); })); // its decoders are up
    QSignalSpy finished(&cache, &ThumbnailCache::finished);
    // Made after the wait for an idle cache, since earlier it would keep the decoders themselves
    // from starting. It stays in force until the test ends, so both decodes run under it.
    corvand::testing::ThreadsCannotStart noThreads;
    cache.request(QString::fromStdString(first), 200);
    cache.request(QString::fromStdString(second), 200);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 2; })) << finished.count();
    EXPECT_TRUE(cache.find(QString::fromStdString(first)));
    EXPECT_TRUE(cache.find(QString::fromStdString(second)));
}

// One file does not exist and the other cannot be decoded. Both must be remembered as failed, or a
// tile would loop: paint, request, fail, repaint.
TEST_F(SimilarScreenTest, AFileThatGivesNoPictureIsDecodedAgainOnlyOnceItChanges) {
    corvand::testing::TempFolder tmp("thumbs-failed");
    const std::string missing = tmp.path("missing.jpg"), damaged = tmp.path("damaged.jpg");
    std::ofstream(damaged) << "\xff\xd8\xff damaged";
    AppStore& s = makeStore();
    ThumbnailCache cache;
    QSignalSpy finished(&cache, &ThumbnailCache::finished);
    // Adding the tiles to the row makes them children of `host`, which deletes them. `host` is
    // declared after the cache, so the tiles are gone before the cache they refer to.
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    PhotoTile* tiles[] = {new PhotoTile(s, environment, cache, photo(missing), true),
                          new PhotoTile(s, environment, cache, photo(damaged), false)};
    for (PhotoTile* tile : tiles) row->addWidget(tile);
    host.show();
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() >= 2; }, std::chrono::seconds(120)));
    // Each failed decode repaints its tile; the repaints ask again and nothing new starts.
    for (int round = 0; round < 5; ++round) {
        // repaint() paints at once instead of queueing an update, so a new request would already
        // be made when the wait for decodes begins.
        for (PhotoTile* tile : tiles) tile->repaint();
        cache.waitForDecodes();
        // Delivers signals still queued from other threads, so a late `finished` would show up in
        // the counts below.
        QCoreApplication::processEvents();
    }
    // Five rounds over two tiles are ten more paints, yet the two first decodes remain the only
    // ones.
    EXPECT_EQ(cache.decodesStarted(), 2);
    EXPECT_EQ(finished.count(), 2);

    // The missing file appears: the next paint decodes it.
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::shapes, 1, 400, 300), missing));
    tiles[0]->repaint();
    // Checked straight after the paint: a decode counts from its request, not from its end.
    EXPECT_EQ(cache.decodesStarted(), 3);
    ASSERT_TRUE(vellumin::testing::waitUntil([&] { return finished.count() == 3; }, std::chrono::seconds(120)));
    EXPECT_TRUE(cache.find(QString::fromStdString(missing)));
}

TEST_F(SimilarScreenTest, AQueuedPhotoIsMarkedAndTheTextsSayWhatIsTrueHere) {
    AppStore& s = makeStore();
    s.similar.set(twoGroups());
    SimilarPhotosWorkspace screen(s, environment, thumbnails);
    ASSERT_EQ(screen.tiles().size(), 5u);
    // "/p/b" is a string prefix of "/p/b1.jpg" but not its folder. Matching by plain prefix would
    // mark tile 3 as queued, and the check that it is "kept" would fail.
    s.queue.set({QueueItem{"/p/a2.jpg"}, QueueItem{"/p/b"}}); // a photo, and a folder that is no photo's
    EXPECT_EQ(screen.tiles()[1]->accessibleDescription(), "in Cleanup");
    EXPECT_TRUE(screen.tiles()[1]->queued());
    EXPECT_EQ(screen.tiles()[3]->accessibleDescription(), "kept");
    screen.tiles()[1]->click(); // selected wins over queued
    EXPECT_EQ(screen.tiles()[1]->accessibleDescription(), "selected for removal");
    s.queue.set({});
    // Emptying the queue clears the tile's mark although the photo is still selected: the two
    // states are independent.
    EXPECT_FALSE(screen.tiles()[1]->queued());

    // There is no system photo library here to speak of, in any state.
    for (auto state : {0, 1}) {
        // Round 0 reads the texts with results shown; round 1 drops the report first and reads the
        // page without one.
        if (state == 1) s.similar.set(std::nullopt);
        for (const QString& text : vellumin::testing::kitTexts(screen))
            EXPECT_FALSE(text.contains("Photos library")) << text.toStdString();
    }
}

TEST_F(SimilarScreenTest, GroupCardsAreMadeAsTheyScrollIntoView) {
    AppStore& s = makeStore();
    SimilarReport report;
    // 300 groups of two would be 600 tiles if the list built them all, so staying under 100 shows
    // that it makes just a part.
    for (int i = 0; i < 300; ++i)
        report.groups.push_back(SimilarGroup{{photo("/p/" + std::to_string(i) + "a.jpg"),
                                              photo("/p/" + std::to_string(i) + "b.jpg")}});
    s.similar.set(report);
    SimilarPhotosWorkspace screen(s, environment, thumbnails);
    screen.resize(1100, 800);
    // The cards to make depend on what is visible, so the screen needs a size, has to be shown and
    // needs an event loop turn before tiles are counted.
    screen.show();
    QCoreApplication::processEvents();
    EXPECT_GT(screen.tiles().size(), 0u);
    EXPECT_LT(screen.tiles().size(), 100u);
    EXPECT_EQ(screen.tiles().front()->photo().path, "/p/0a.jpg");

    QScrollArea* list = nullptr;
    // The screen holds more than one scroll area; the list is recognised by a vertical bar that is
    // not switched off. If several qualify, the last one found is used.
    for (QScrollArea* area : screen.findChildren<QScrollArea*>())
        if (area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) list = area;
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // The limit holds at the far end as well, so a jump to the bottom does not build everything on
    // the way.
    EXPECT_LT(screen.tiles().size(), 100u);
    EXPECT_EQ(screen.tiles().back()->photo().path, "/p/299b.jpg");
    // The last tile is the second photo of its group, hence not the best.
    EXPECT_TRUE(screen.tiles().back()->best() == false);
}

TEST_F(SimilarScreenTest, TheSelectionBarStaysAboveTheWindowsBanner) {
    AppStore& s = makeStore();
    s.similar.set(twoGroups());
    // The window as the shell makes it: the screen fills the content area and the banner floats over its bottom.
    QWidget window;
    window.resize(1100, 800);
    auto* screen = new SimilarPhotosWorkspace(s, environment, thumbnails, &window);
    screen->setGeometry(0, 0, 1100, 800);
    auto* banner = new NoticeBanner(s, environment, &window);
    banner->hide();
    window.show();
    QCoreApplication::processEvents();
    // Asks the screen for its button on each call, so the result stays right if the bar was
    // rebuilt in between. The rectangle is in window coordinates, the same as the banner's
    // geometry.
    const auto barRect = [&] {
        QWidget* bar = screen->reviewButton()->parentWidget(); // the selection bar around the button
        return QRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
    };
    // The bar's place without a banner, kept as the baseline for the overlap check and for the
    // return at the end.
    const QRect alone = barRect();

    banner->setMessage("Keep at least one photo from each group. Deselect the one you want to keep.");
    const int margin = NoticeBanner::kShadowMargin;
    const int height = banner->heightForWidth(650 + 2 * margin);
    // The visible card is 650 wide and centred: (1100 - 650) / 2 = 225 from the left, with its
    // bottom 18 above the window's. The widget is larger by the shadow margin on each side, so the
    // margin is taken off the position and added twice to the size.
    banner->setGeometry(225 - margin, 800 - 18 - (height - 2 * margin) - margin, 650 + 2 * margin, height);
    banner->show();
    QCoreApplication::processEvents();
    const QRect card = banner->geometry().adjusted(margin, margin, -margin, -margin);
    // Shows that the two would collide if the bar stayed put; without this the next check could
    // pass with no movement at all.
    EXPECT_TRUE(alone.intersects(card)); // where the bar would be
    EXPECT_FALSE(barRect().intersects(card));
    // The bar has to lie above the card, not merely beside it.
    EXPECT_LT(barRect().bottom(), card.top());

    banner->hide();
    QCoreApplication::processEvents();
    // Hiding the banner must bring the bar back to exactly its old rectangle, with no leftover
    // offset.
    EXPECT_EQ(barRect(), alone);
}

} // namespace

// A picture of a file on a drive that does not answer is asked for, then the cache ends (the screen closes): its end
// returns at once, though the decode is still held in the kernel.
TEST_F(SimilarScreenTest, ACacheEndsWhileADecodeWaitsOnADriveThatDoesNotAnswer) {
    // Outside a mount namespace of its own, the test hands itself to the helper and returns that
    // outcome. The body below runs on the pass that is already inside one, where mounts can be
    // made without touching the rest of the system.
    if (!vellumin::testing::insideOwnMountNamespace())
        return vellumin::testing::runTestInOwnMountNamespace("the thumbnail cache's end waited for a decode on a dead mount",
                                                             std::chrono::seconds(120));
    corvand::testing::TempFolder tmp("thumbs-dead");
    corvand::testing::DeadMounts dead;
    const std::filesystem::path share = std::filesystem::path(tmp.root()) / "nas";
    dead.add(share, "fuse.sshfs");
    {
        // The inner block ends the cache while the mount is still dead; released first, the drive
        // would let the decode finish and the test would show nothing.
        ThumbnailCache cache;
        ASSERT_TRUE(vellumin::testing::waitUntil([&] { return cache.idle(); })); // its decoders are up
        cache.request(QString::fromStdString((share / "photo.jpg").string()), 200);
        // Waits until a thread is really blocked on the mount. Leaving the block earlier could end
        // the cache before the decode had begun.
        ASSERT_TRUE(vellumin::testing::waitUntil([] { return vellumin::testing::threadsWaitingOnFuse() >= 1; }));
    }
    // Once the share is gone the decode fails and the pool is deleted; the process does not end under it.
    dead.release();
    EXPECT_TRUE(vellumin::testing::waitUntil([] { return ThumbnailCache::poolsEnding() == 0; }));
}
