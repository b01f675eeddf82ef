// The copies a cleanup must leave: a duplicate kept in the Trash is never suggested, the last copy of a duplicate
// group or the last version of a similar-photo group never leaves through the queue whatever searches ran since
// staging, and a queued copy edited after the search is taken off the queue instead of being trashed as a copy.

#include <cstdlib>
#include <fstream>

#include <QMessageBox>

#include "photos/testing/PhotoFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;
namespace photos = corvand::testing::photos;

namespace {

constexpr std::chrono::seconds kHang(120);

class LastCopyTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        home = folder / "home";
        // The home Trash lies inside the home folder, as it does by default, so a scan of the home sees it.
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    void TearDown() override {
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // A fresh home: Documents/report.pdf, Downloads/report.pdf and "report copy.pdf" (1 MB each, identical), and
    // three similar photos in Pictures (beach.jpg is the best).
    void freshHome() {
        store.reset();
        fs::remove_all(home);
        for (const char* name : {"Documents/report.pdf", "Downloads/report.pdf", "report copy.pdf"})
            writeBytes(home / name, 1'000'000, 'r');
        fs::create_directories(home / "Pictures");
        const auto scene = photos::drawScene(photos::SceneKind::noise, 5, 800, 600);
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::original, (home / "Pictures/beach.jpg").string()));
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::quality60, (home / "Pictures/beach-small.jpg").string()));
        ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::cropped, (home / "Pictures/beach-cropped.jpg").string()));
    }
    // An older copy of the report already in the home Trash, with its info file.
    void trashedCopy() {
        writeBytes(home / ".local/share/Trash/files/report.pdf", 1'000'000, 'r');
        std::ofstream(home / ".local/share/Trash/info/report.pdf.trashinfo")
            << "[Trash Info]\nPath=" << (home / "Documents/report.pdf").string() << "\nDeletionDate=2024-01-01T00:00:00\n";
    }
    void scanHome(AppStore& s) {
        s.scanRoot(home.string());
        ASSERT_TRUE(waitUntil([&] { return !*s.scanning && *s.projection && !*s.projecting; }, kHang));
    }
    bool searchDuplicates(AppStore& s) {
        s.startDuplicates();
        return waitUntil([&] { return !*s.duplicateBusy; }, kHang);
    }
    bool searchPhotos(AppStore& s) {
        s.findSimilarPhotos();
        return waitUntil([&] { return !*s.similarBusy; }, kHang);
    }
    int standing(const std::vector<std::string>& names) {
        int count = 0;
        for (const std::string& name : names)
            count += fs::exists(home / name) ? 1 : 0;
        return count;
    }
    std::vector<std::string> queued(AppStore& s) {
        std::vector<std::string> paths;
        for (const QueueItem& item : *s.queue)
            paths.push_back(item.path);
        return paths;
    }

    fs::path home;
};

const std::vector<std::string> kReports = {"Documents/report.pdf", "Downloads/report.pdf", "report copy.pdf"};
const std::vector<std::string> kBeach = {"Pictures/beach.jpg", "Pictures/beach-small.jpg",
                                         "Pictures/beach-cropped.jpg"};
// The refusal names one of the queued copies by its path (every copy shares the file name).
bool refusesNamingOneOf(const std::string& banner, const std::string& head, const std::string& tail,
                        const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (banner == head + "\u201C~/" + name + "\u201D" + tail)
            return true;
    return false;
}
const std::string kNoCopyHead = "Cleanup would leave no copy of ";
const std::string kNoCopyTail = " outside Cleanup and the Trash. Take one of its copies off the list to keep it.";
const std::string kNoVersionHead = "Cleanup would leave no version of the photo ";
const std::string kNoVersionTail =
    " outside Cleanup and the Trash. Take one of its similar photos off the list to keep it.";

} // namespace

TEST_F(LastCopyTest, ACopyInTheTrashIsNeverTheSuggestedKeeper) {
    freshHome();
    trashedCopy(); // older than the live copies, and not named like a copy
    fs::remove(home / "Documents/report.pdf");
    AppStore& s = makeStore();
    scanHome(s);
    ASSERT_TRUE(searchDuplicates(s));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    EXPECT_EQ(s.keeperPath(s.duplicateGroups->front()), (home / "Downloads/report.pdf").string());
    s.stageExtras(std::nullopt);
    EXPECT_EQ(queued(s), std::vector<std::string>{(home / "report copy.pdf").string()});
}

// "Keep" on the copy in the Trash, "Add Extras", "Move to Trash": the choice is not taken, so a live copy stays.
TEST_F(LastCopyTest, KeepingTheCopyInTheTrashIsNotTakenSoALiveCopyStays) {
    freshHome();
    trashedCopy();
    AppStore& s = makeStore();
    scanHome(s);
    ASSERT_TRUE(searchDuplicates(s));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const corvand::DuplicateGroup group = s.duplicateGroups->front();
    s.setKeeper((home / ".local/share/Trash/files/report.pdf").string(), group);
    EXPECT_EQ(s.keeperPath(group), (home / "Documents/report.pdf").string());
    s.stageExtras(std::nullopt);
    ASSERT_EQ(s.queue->size(), 2u);
    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
    EXPECT_EQ(standing(kReports), 1);
    EXPECT_TRUE(fs::exists(home / "Documents/report.pdf"));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/report.pdf"));
}

TEST_F(LastCopyTest, ConfirmationKeepsOneCopyOfEveryGroupWhateverSearchesRanSinceStaging) {
    enum class Kind { duplicates, photos };
    struct Case {
        const char* what;
        Kind kind;
        int searches;
    };
    const Case cases[] = {
        {"duplicates, two searches: the second drops the group, the keeper staged from Explore", Kind::duplicates, 2},
        {"photos, one search: two reviews, the second stages the best", Kind::photos, 1},
        {"photos, two searches: the best staged after the report was replaced", Kind::photos, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshHome();
        AppStore& s = makeStore();
        if (c.kind == Kind::duplicates) {
            scanHome(s);
            ASSERT_TRUE(searchDuplicates(s));
            ASSERT_EQ(s.duplicateGroups->size(), 1u);
            const corvand::DuplicateGroup group = s.duplicateGroups->front();
            const std::string keeper = s.keeperPath(group);
            s.stageExtras(std::nullopt);
            ASSERT_EQ(s.queue->size(), 2u);
            s.minimumMB.set(2);
            ASSERT_TRUE(searchDuplicates(s));
            EXPECT_TRUE(s.duplicateGroups->empty());
            s.stagePaths({{keeper, 1'000'000}}, false, "Selected in Explore");
        } else {
            ASSERT_TRUE(searchPhotos(s));
            ASSERT_TRUE(s.similar->has_value());
            ASSERT_EQ((*s.similar)->groups.size(), 1u);
            const corvand::SimilarGroup group = (*s.similar)->groups.front();
            s.selectAllButBest(group);
            s.reviewSimilarPhotos();
            ASSERT_EQ(s.queue->size(), 2u);
            if (c.searches == 2) {
                ASSERT_TRUE(searchPhotos(s));
            }
            s.similarSelection.set({group.best().path});
            s.reviewSimilarPhotos();
        }
        ASSERT_EQ(s.queue->size(), 3u);
        s.confirmCleanup();
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
        if (c.kind == Kind::duplicates) {
            EXPECT_EQ(standing(kReports), 3);
            EXPECT_TRUE(refusesNamingOneOf(**s.banner, kNoCopyHead, kNoCopyTail, kReports)) << **s.banner;
        } else {
            EXPECT_EQ(standing(kBeach), 3);
            EXPECT_TRUE(refusesNamingOneOf(**s.banner, kNoVersionHead, kNoVersionTail, kBeach)) << **s.banner;
        }
        EXPECT_EQ(s.queue->size(), 3u);
    }
}

TEST_F(LastCopyTest, AQueuedCopyEditedAfterTheSearchLeavesTheQueueInsteadOfTheDisk) {
    freshHome();
    AppStore& s = makeStore();
    scanHome(s);
    ASSERT_TRUE(searchDuplicates(s));
    s.stageExtras(std::nullopt);
    ASSERT_EQ(s.queue->size(), 2u);
    std::ofstream(home / "Downloads/report.pdf", std::ios::app) << "edited";

    s.confirmCleanup();
    EXPECT_FALSE(s.cleanupBusy());
    EXPECT_EQ(queued(s), std::vector<std::string>{(home / "report copy.pdf").string()});
    EXPECT_EQ(**s.banner, "report.pdf changed since it was found as a duplicate, so it was taken off the list. Add it "
                          "again from Explore if you still want to remove it.");

    s.confirmCleanup();
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
    EXPECT_TRUE(fs::exists(home / "Downloads/report.pdf"));
    EXPECT_TRUE(fs::exists(home / "Documents/report.pdf"));
    EXPECT_FALSE(fs::exists(home / "report copy.pdf"));
}

// Identical A/x, A/y and B/z; Find Duplicates, Add All; chmod 600 A/x; scan again, Find Duplicates (one group, keeper
// A/x); Move to Trash. The new search found A/x again with its new stamp, so it stands for the copy kept and the two
// extras go; a keeper edited or deleted after that search still stops the cleanup (the engine's own refusal of that
// case is a test of the removal gate).
TEST_F(LastCopyTest, AKeeperWhoseModeChangedStandsOnceANewSearchFoundItAgain) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& keeper)> meanwhile; // after the second search
        bool removed;
    };
    const Case cases[] = {
        {"unchanged since the second search", [](const fs::path&) {}, true},
        {"edited after the second search", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "edit"; }, false},
        {"deleted after the second search", [](const fs::path& p) { fs::remove(p); }, false},
    };
    const std::string keeperChanged = "A duplicate keeper is missing or changed: ";
    const std::vector<std::string> names = {"A/x.bin", "A/y.bin", "B/z.bin"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store.reset();
        fs::remove_all(home);
        for (const std::string& name : names)
            writeBytes(home / name, 1'000'000, 'x');
        const std::string keeper = (home / "A/x.bin").string();
        AppStore& s = makeStore();
        scanHome(s);
        ASSERT_TRUE(searchDuplicates(s));
        ASSERT_EQ(s.duplicateGroups->size(), 1u);
        s.setKeeper(keeper, s.duplicateGroups->front());
        s.stageExtras(std::nullopt);
        ASSERT_EQ(queued(s), (std::vector<std::string>{(home / "A/y.bin").string(), (home / "B/z.bin").string()}));

        // chmod 600, repeated until the stamp shows it (the change time follows the kernel's coarse clock).
        const auto before = corvand::FileStamp::read(keeper);
        do {
            fs::permissions(keeper, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            fs::permissions(keeper, fs::perms::owner_read | fs::perms::owner_write);
        } while (corvand::FileStamp::read(keeper) == before);
        scanHome(s);
        ASSERT_TRUE(searchDuplicates(s));
        ASSERT_EQ(s.duplicateGroups->size(), 1u);
        ASSERT_EQ(s.keeperPath(s.duplicateGroups->front()), keeper);
        c.meanwhile(keeper);

        s.banner.set(std::nullopt);
        s.confirmCleanup();
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
        const std::string banner = s.banner->value_or("");
        if (c.removed) {
            EXPECT_EQ(banner.find(kNoCopyHead), std::string::npos) << banner;
        } else {
            EXPECT_EQ(banner, keeperChanged + keeper);
        }
        EXPECT_EQ(fs::exists(home / "A/y.bin"), !c.removed) << banner;
        EXPECT_EQ(fs::exists(home / "B/z.bin"), !c.removed) << banner;
        if (c.removed) {
            EXPECT_TRUE(fs::exists(keeper));
        }
    }
}
