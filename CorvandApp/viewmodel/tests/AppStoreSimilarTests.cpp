// The store's similar-photo search, selection and staging over real photos in the home folder, through to the Trash.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <QMessageBox>

#include "photos/SimilarImageFinder.h"
#include "photos/testing/PhotoFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;
namespace photos = corvand::testing::photos;

namespace {

// Makes a photo record with no file behind it and no stamp set. It suits tests of selection and
// reports; staging needs a record with a stamp read from a real file.
corvand::SimilarPhoto photo(const std::string& path, int64_t bytes = 100'000) {
    corvand::SimilarPhoto p;
    p.path = path;
    p.name = fs::path(path).filename().string();
    p.bytes = bytes;
    p.pixelWidth = 800;
    p.pixelHeight = 600;
    return p;
}

// Each test gets its own Pictures folder below the fixture's home, with the data and config
// folders redirected into the test folder, so files moved to the Trash stay inside it. Tests
// create the store themselves, after this setup.
class SimilarTest : public StoreTest {
protected:
    void SetUp() override {
        // Must come first, because the paths below are built on the folder that the base class
        // prepares.
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        pictures = folder / "home" / "Pictures";
        fs::create_directories(pictures);
        // Stands in for the dialog: it takes over the alert, deletes it and answers with the first
        // button at once, so a cleanup goes on without anyone clicking.
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    // The base class is torn down while the variables still point into the test folder; unsetting
    // them first would let late work see the user's own folders.
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // Pictures/beach.jpg with its quality-60 copy and a cropped copy; Pictures/other.jpg, a different scene.
    void writePhotos() {
        // The three beach pictures are copies of one drawn scene and so belong together, while the
        // scene drawn with 6 in place of 5 is a different picture. A failed ASSERT in here ends
        // only this helper, not the test that called it.
        const auto scene = photos::drawScene(photos::SceneKind::noise, 5, 800, 600);
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::original, (pictures / "beach.jpg").string()));
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::quality60, (pictures / "beach-small.jpg").string()));
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::cropped, (pictures / "beach-cropped.jpg").string()));
        const auto other = photos::drawScene(photos::SceneKind::noise, 6, 800, 600);
        ASSERT_TRUE(photos::writeCopy(other, photos::Copy::original, (pictures / "other.jpg").string()));
        for (const auto& entry : fs::directory_iterator(pictures))
            ASSERT_GE(fs::file_size(entry.path()), 50'000u) << entry.path();
    }
    // The search is marked busy before findSimilarPhotos returns, so the wait cannot end before
    // the search has begun. The result is a bool because ASSERT_TRUE needs a function that returns
    // void; callers assert it.
    bool search(AppStore& s) {
        s.findSimilarPhotos();
        return waitUntil([&] { return !*s.similarBusy; });
    }
    std::vector<std::string> queued(AppStore& s) {
        std::vector<std::string> paths;
        for (const QueueItem& item : *s.queue)
            paths.push_back(item.path);
        return paths;
    }

    fs::path pictures; // <home>/Pictures, set up with the folder
};

} // namespace

TEST_F(SimilarTest, ASearchPublishesTheGroupsAndEmptiesTheSelection) {
    writePhotos();
    AppStore& s = makeStore();
    std::vector<corvand::SimilarProgress> progress;
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) {
        if (f == StoreField::similarProgress && s.similarProgress->has_value())
            progress.push_back(**s.similarProgress);
    });
    s.findSimilarPhotos();
    // Kept to recognise the running search: a second search would bring a control of its own, so
    // an unchanged pointer shows that the second call was ignored.
    const corvand::ScanControlPtr control = s.similarControl;
    EXPECT_TRUE(*s.similarBusy);
    // A selection made during the search refers to the earlier report, so publishing the new one
    // must empty it.
    s.similarSelection.set({"/picked/while/searching.jpg"});
    s.findSimilarPhotos(); // ignored while the first runs
    EXPECT_EQ(s.similarControl, control);
    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }));

    ASSERT_TRUE(s.similar->has_value());
    const corvand::SimilarReport& report = **s.similar;
    EXPECT_FALSE(report.cancelled);
    // All four pictures are examined, but other.jpg resembles none of the rest and appears in no
    // group, which leaves one group of three.
    EXPECT_EQ(report.examined, 4);
    EXPECT_EQ(report.analysed, 4);
    ASSERT_EQ(report.groups.size(), 1u);
    EXPECT_EQ(report.groups[0].photos.size(), 3u);
    EXPECT_EQ(report.groups[0].best().name, "beach.jpg"); // full size, larger than the quality-60 copy
    EXPECT_TRUE(s.similarSelection->empty());
    // Progress is coalesced on its way to the window, so a busy machine may show a later phase first; the phases shown
    // come in the search's order.
    ASSERT_FALSE(progress.empty());
    const std::vector<std::string> order = {corvand::SimilarImageFinder::kPhaseFinding,
                                            corvand::SimilarImageFinder::kPhaseComparing,
                                            corvand::SimilarImageFinder::kPhaseGrouping};
    // Position of the latest phase seen so far. Finding (0) followed by grouping (2) passes, since
    // a phase may be skipped; comparing (1) after grouping would fail.
    size_t at = 0;
    for (const corvand::SimilarProgress& shown : progress) {
        const auto found = std::find(order.begin(), order.end(), shown.phase);
        ASSERT_NE(found, order.end()) << shown.phase;
        EXPECT_GE(static_cast<size_t>(found - order.begin()), at) << shown.phase << " came after a later phase";
        at = static_cast<size_t>(found - order.begin());
    }
}

TEST_F(SimilarTest, AStoppedSearchPublishesItsReportAndNoMoreProgress) {
    writePhotos();
    AppStore& s = makeStore();
    // An older report with a group in it shows that a stopped search still replaces what was
    // there, here with a cancelled report without groups.
    corvand::SimilarReport previous;
    previous.groups = {corvand::SimilarGroup{{photo("/old/a.jpg"), photo("/old/b.jpg")}}};
    s.similar.set(previous);
    int progressAfterStop = 0;
    bool stopped = false;
    // Counts announcements whatever their value, so even clearing the progress after the stop
    // would be noticed.
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) {
        if (f == StoreField::similarProgress && stopped)
            ++progressAfterStop;
    });
    s.findSimilarPhotos();
    s.similarControl->cancel();
    // Set before the event loop turns again, so whatever the search had already sent on its way is
    // counted too.
    stopped = true;
    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }));
    ASSERT_TRUE(s.similar->has_value());
    EXPECT_TRUE((*s.similar)->cancelled);
    EXPECT_TRUE((*s.similar)->groups.empty());
    EXPECT_EQ(progressAfterStop, 0);
}

TEST_F(SimilarTest, SelectAllButBestKeepsTheFirstPhoto) {
    AppStore& s = makeStore();
    const corvand::SimilarGroup group{{photo("/p/1.jpg"), photo("/p/2.jpg"), photo("/p/3.jpg")}};
    // The first photo of a group is its best. It is taken out if it was selected, the others are
    // added whether or not they were, and paths outside the group stay: {other, 1} becomes {other,
    // 2, 3}.
    struct Case {
        std::set<std::string> before, after;
    } cases[] = {
        {{"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"}, {"/p/2.jpg", "/p/3.jpg"}},
        {{}, {"/p/2.jpg", "/p/3.jpg"}},
        {{"/q/other.jpg", "/p/1.jpg"}, {"/q/other.jpg", "/p/2.jpg", "/p/3.jpg"}},
    };
    for (const Case& c : cases) {
        s.similarSelection.set(c.before);
        s.selectAllButBest(group);
        EXPECT_EQ(*s.similarSelection, c.after);
    }
    s.similarSelection.set({});
    // Photo 2 is switched on and off again while photo 3 is switched on once, so only 3 remains.
    s.toggleSimilarPhoto("/p/2.jpg");
    s.toggleSimilarPhoto("/p/3.jpg");
    s.toggleSimilarPhoto("/p/2.jpg");
    EXPECT_EQ(*s.similarSelection, (std::set<std::string>{"/p/3.jpg"}));
}

TEST_F(SimilarTest, ReviewStagesTheSelectionInGroupOrderOrRefusesAWholeGroup) {
    AppStore& s = makeStore();
    std::vector<std::string> paths;
    // Real files are needed here, because staging compares each photo with its file on disk. Each
    // stream closes at the end of its statement, so the stamps read below see the finished file.
    for (const char* name : {"a1.jpg", "a2.jpg", "a3.jpg", "b1.jpg", "b2.jpg"}) {
        paths.push_back((pictures / name).string());
        std::ofstream(paths.back()) << name;
    }
    const auto stamped = [](const std::string& path) {
        corvand::SimilarPhoto p = photo(path, 4096);
        // The stamp is read without checking for failure, so the file must already exist.
        p.stamp = *corvand::FileStamp::read(path);
        return p;
    };
    corvand::SimilarReport report;
    report.groups = {corvand::SimilarGroup{{stamped(paths[0]), stamped(paths[1]), stamped(paths[2])}},
                     corvand::SimilarGroup{{stamped(paths[3]), stamped(paths[4])}}};
    s.similar.set(report);

    // One whole group selected: nothing is staged, not even from the other group.
    s.similarSelection.set({paths[3], paths[4], paths[1]});
    s.reviewSimilarPhotos();
    EXPECT_TRUE(s.queue->empty());
    EXPECT_EQ(*s.banner, "Keep at least one photo from each group. Deselect the one you want to keep.");
    EXPECT_FALSE(*s.bannerTransient);

    // Group order, photo order within a group; a path of no group is ignored.
    s.similarSelection.set({paths[4], paths[2], paths[1], "/elsewhere/x.jpg"});
    s.reviewSimilarPhotos();
    EXPECT_EQ(queued(s), (std::vector<std::string>{paths[1], paths[2], paths[4]}));
    EXPECT_EQ(s.queue->front().reason, "Similar photo");
    // The size comes from the photo's record, not from the disk, where the file holds only the few
    // bytes of its name.
    EXPECT_EQ(s.queue->front().bytes, 4096);
    EXPECT_TRUE(*s.cleanupReviewPresented);
}

TEST_F(SimilarTest, APhotoReplacedAtTheSamePathIsRefused) {
    writePhotos();
    AppStore& s = makeStore();
    ASSERT_TRUE(search(s));
    ASSERT_EQ((*s.similar)->groups.size(), 1u);
    // A copy, so that the paths stay usable whatever later happens to the report.
    const corvand::SimilarGroup group = (*s.similar)->groups[0];
    s.selectAllButBest(group);
    // Another picture moved over one of the selected copies since the search.
    const std::string replaced = group.photos[1].path;
    // Drawn outside Pictures and then renamed over the selected copy: the path still exists and
    // still holds a picture, but it is another file than the one the search stamped.
    const std::string fresh = (folder / "fresh.jpg").string();
    ASSERT_TRUE(photos::writePicture(photos::drawScene(photos::SceneKind::shapes, 1, 800, 600), fresh));
    ASSERT_EQ(std::rename(fresh.c_str(), replaced.c_str()), 0);

    // Collects the banners in order, since one shown later in the same review could hide the
    // refusal. The refusal concerns just the replaced photo; the other selected copy is staged all
    // the same.
    std::vector<std::string> banners;
    QObject::connect(&s, &StoreAnnouncer::changed, [&](StoreField f) {
        if (f == StoreField::banner && s.banner->has_value())
            banners.push_back(**s.banner);
    });
    s.reviewSimilarPhotos();
    EXPECT_EQ(queued(s), (std::vector<std::string>{group.photos[2].path}));
    ASSERT_FALSE(banners.empty());
    EXPECT_EQ(banners.front(), group.photos[1].name + " can\u2019t be added. It changed after it was found; check again "
                                                      "first.");
}

TEST_F(SimilarTest, ExtraVersionsMoveToTheTrashAndTheReportShrinks) {
    writePhotos();
    AppStore& s = makeStore();
    ASSERT_TRUE(search(s));
    ASSERT_EQ((*s.similar)->groups.size(), 1u);
    // Has to be a copy: the cleanup removes this group from the report, and a reference into it
    // would be left dangling before the checks below.
    const corvand::SimilarGroup group = (*s.similar)->groups[0];
    s.selectAllButBest(group);
    s.reviewSimilarPhotos();
    ASSERT_EQ(s.queue->size(), 2u);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }));
    EXPECT_TRUE(fs::exists(group.best().path));
    EXPECT_FALSE(fs::exists(group.photos[1].path));
    EXPECT_FALSE(fs::exists(group.photos[2].path));
    ASSERT_TRUE(s.similar->has_value());
    EXPECT_TRUE((*s.similar)->groups.empty()); // one photo left: no group
    // The count describes the search that was made, so it stays at 4 although two of those photos
    // are gone.
    EXPECT_EQ((*s.similar)->examined, 4);
    EXPECT_TRUE(s.similarSelection->empty());
}
