// The removal gate seen from the store's doors: a home and data folder reached through a link, every protected kind
// offered through Explore and the Duplicates screen, duplicate groups found by two searches, and a folder from
// Explore that holds a whole group of similar photos.

#include <cstdlib>
#include <fstream>

#include <QMessageBox>

#include "photos/testing/PhotoFixtures.h"
#include "startup/StartupScanner.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;
namespace photos = corvand::testing::photos;

namespace {

constexpr std::chrono::seconds kHang(120);
constexpr const char* kExplore = "Selected in Explore";

void writeBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class RemovalGateStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The user's $HOME and $XDG_DATA_HOME name a link to the real home; the store resolves the home once, so its
        // scans report paths below the real one.
        real = folder / "disk/home";
        fs::create_directories(real / ".local/share/Trash/files");
        fs::create_directories(real / ".local/share/Trash/info");
        fs::create_directory_symlink(real, folder / "home");
        setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "home/.config").c_str(), 1);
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
    void scan(AppStore& s, const fs::path& root) {
        s.scanRoot(root.string());
        ASSERT_TRUE(waitUntil([&] { return !*s.scanning && *s.projection && !*s.projecting; }, kHang));
    }
    bool searchDuplicates(AppStore& s) {
        s.startDuplicates();
        return waitUntil([&] { return !*s.duplicateBusy; }, kHang);
    }
    void moveToTrash(AppStore& s) {
        s.confirmCleanup();
        ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy(); }, kHang));
    }
    std::vector<std::string> queued(AppStore& s) {
        std::vector<std::string> paths;
        for (const QueueItem& item : *s.queue)
            paths.push_back(item.path);
        return paths;
    }

    fs::path real;
};

} // namespace

TEST_F(RemovalGateStoreTest, ExploreRefusesEveryProtectedKindWithItsReason) {
    writeBytes(real / ".local/share/Trash/files/b copy.bin", "copy");
    fs::create_directories(real / ".config/systemd/user");
    fs::create_symlink("/dev/null", real / ".config/systemd/user/x.service");
    writeBytes(real / ".config/autostart/off.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\nHidden=true\n");
    // The entry turned off overrides an all-users entry of its name, which would start without it.
    writeBytes(folder / "root/etc/xdg/autostart/off.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true\n");
    writeBytes(real / ".config/com.ferolt.corvand.json", "{}");
    writeBytes(real / "Documents/com.ferolt.corvand.notes.txt", "the user's own notes");
    AppStore& s = makeStore();
    const fs::path support = folder / "support";
    writeBytes(support / "trash-0b8f.json", "[]");
    writeBytes(support / "trash-0b8f.json.log", "");

    struct Case {
        fs::path path;
        std::string reason; // empty: staged
    };
    const std::string kProtected = "This is a system, account or Vellumin location.";
    const Case cases[] = {
        {real / ".local/share/Trash/files/b copy.bin", "This item is already in the Trash."},
        {real / ".config/systemd/user/x.service", corvand::StartupScanner::kMaskKeepsItemOff},
        {real / ".config/autostart/off.desktop", corvand::StartupScanner::kEntryKeepsItemOff},
        {support / "trash-0b8f.json.log", kProtected},
        {real / ".config/com.ferolt.corvand.json", kProtected},
        {real / "Documents/com.ferolt.corvand.notes.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        s.queue.set({});
        s.banner.set(std::nullopt);
        s.stagePaths({{c.path.string(), 4}}, false, kExplore);
        if (c.reason.empty()) {
            EXPECT_EQ(queued(s), std::vector<std::string>{c.path.string()});
            continue;
        }
        EXPECT_TRUE(s.queue->empty());
        ASSERT_TRUE(s.banner->has_value());
        EXPECT_EQ(**s.banner, c.path.filename().string() + " can\u2019t be added. " + c.reason);
    }
}

TEST_F(RemovalGateStoreTest, ATrashCopyFoundThroughALinkedDataFolderIsNeverStagedNorTheLastCopyLeft) {
    writeBytes(real / "b.bin", std::string(200'000, 'b'));
    writeBytes(real / "b 2.bin", std::string(200'000, 'b'));
    writeBytes(real / ".local/share/Trash/files/b copy.bin", std::string(200'000, 'b'));
    writeBytes(real / ".local/share/Trash/info/b copy.bin.trashinfo",
               "[Trash Info]\nPath=" + (real / "b copy.bin").string() + "\nDeletionDate=2024-01-01T00:00:00\n");
    AppStore& s = makeStore();
    s.minimumMB.set(0.1);
    scan(s, real); // the home as the store resolves it
    ASSERT_TRUE(searchDuplicates(s));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const std::string kept = s.keeperPath(s.duplicateGroups->front());
    EXPECT_NE(kept, (real / ".local/share/Trash/files/b copy.bin").string());

    // "Add Extras" stages the other live copy only: the copy in the Trash is known for one.
    s.stageExtras(std::nullopt);
    const std::string other = (real / (kept == (real / "b.bin").string() ? "b 2.bin" : "b.bin")).string();
    ASSERT_EQ(queued(s), std::vector<std::string>{other});
    // A later search no longer lists the group, and the keeper is staged from Explore: the only copy left would be
    // the one in the Trash.
    s.minimumMB.set(2);
    ASSERT_TRUE(searchDuplicates(s));
    EXPECT_TRUE(s.duplicateGroups->empty());
    s.stagePaths({{kept, 200'000}}, false, kExplore);
    ASSERT_EQ(s.queue->size(), 2u);
    moveToTrash(s);
    EXPECT_TRUE(fs::exists(real / "b.bin"));
    EXPECT_TRUE(fs::exists(real / "b 2.bin"));
    EXPECT_TRUE(fs::exists(real / ".local/share/Trash/files/b copy.bin"));
    EXPECT_TRUE(fs::exists(real / ".local/share/Trash/info/b copy.bin.trashinfo"));
    ASSERT_TRUE(s.banner->has_value());
    EXPECT_TRUE(s.banner->value().starts_with("Cleanup would leave no copy of \u201C~/b")) << **s.banner;
}

TEST_F(RemovalGateStoreTest, DuplicateGroupsOfOneContentFromTwoSearchesAreJudgedAsOneGroup) {
    for (const char* name : {"A/x.bin", "A/y.bin", "B/z.bin"})
        writeBytes(real / name, std::string(200'000, 'q'));
    AppStore& s = makeStore();
    s.minimumMB.set(0.1);
    scan(s, real / "A");
    ASSERT_TRUE(searchDuplicates(s));
    s.stageExtras(std::nullopt);
    ASSERT_EQ(s.queue->size(), 1u);

    scan(s, real); // the home as the store resolves it
    ASSERT_TRUE(searchDuplicates(s));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    s.setKeeper((real / "B/z.bin").string(), s.duplicateGroups->front());
    s.stageExtras(std::nullopt);
    ASSERT_EQ(s.queue->size(), 2u);
    moveToTrash(s);
    EXPECT_FALSE(fs::exists(real / "A/x.bin"));
    EXPECT_FALSE(fs::exists(real / "A/y.bin"));
    EXPECT_TRUE(fs::exists(real / "B/z.bin"));
    EXPECT_TRUE(s.queue->empty());
}

TEST_F(RemovalGateStoreTest, AFolderFromExploreHoldingAWholeGroupOfSimilarPhotosIsNotJudgedByIt) {
    fs::create_directories(real / "Pictures/trip");
    const auto scene = photos::drawScene(photos::SceneKind::noise, 5, 800, 600);
    ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::original, (real / "Pictures/trip/beach.jpg").string()));
    ASSERT_TRUE(photos::writeCopy(scene, photos::Copy::quality60, (real / "Pictures/trip/beach-small.jpg").string()));
    AppStore& s = makeStore();
    scan(s, real); // the home as the store resolves it
    s.findSimilarPhotos();
    ASSERT_TRUE(waitUntil([&] { return !*s.similarBusy; }, kHang));
    ASSERT_TRUE(s.similar->has_value());
    ASSERT_EQ((*s.similar)->groups.size(), 1u);

    // Similar photos are versions, not copies: a folder the user chose as a whole goes, group and all.
    s.stagePaths({{(real / "Pictures/trip").string(), 1}}, false, kExplore);
    ASSERT_EQ(s.queue->size(), 1u);
    moveToTrash(s);
    EXPECT_FALSE(fs::exists(real / "Pictures/trip"));
    EXPECT_TRUE(s.queue->empty());
}
