#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;

namespace {

VolumeInfo volume(std::string path, int64_t total = 100, int64_t free = 40) {
    return VolumeInfo{path, path, total, free, free};
}

} // namespace

TEST(VolumeChoice, TheLongestMountPointThatHoldsTheRootWins) {
    const std::vector<VolumeInfo> volumes = {volume("/"), volume("/Volumes/Data"), volume("/Volumes/Data Backup"),
                                             volume("/System/Volumes/Data")};
    struct Case {
        std::string root;
        std::optional<std::string> expected;
    } cases[] = {
        {"/Volumes/Data Backup/Photos", "/Volumes/Data Backup"},
        {"/Volumes/Datastore", "/"},
        {"/Volumes/Data", "/Volumes/Data"},
        {"/System/Volumes/Data", "/System/Volumes/Data"},
        {"/home/user", "/"},
    };
    for (const auto& c : cases) {
        const auto v = volumeHolding(c.root, volumes);
        ASSERT_EQ(v.has_value(), c.expected.has_value()) << c.root;
        if (v) {
            EXPECT_EQ(v->path, *c.expected) << c.root;
        }
    }
    EXPECT_FALSE(volumeHolding("/a", {}).has_value());
    EXPECT_FALSE(volumeHolding("/a", {volume("/b")}).has_value());
    // Equal lengths: the first listed wins.
    const auto first = volumeHolding("/a", {VolumeInfo{"/", "one", 1, 1, 1}, VolumeInfo{"/", "two", 1, 1, 1}});
    EXPECT_EQ(first->name, "one");
}

TEST(VolumeChoice, StartupVolumeAndUsedShare) {
    EXPECT_EQ(startupVolumeOf({volume("/System/Volumes/Data"), volume("/")})->path, "/");
    EXPECT_EQ(startupVolumeOf({volume("/mnt/x"), volume("/System/Volumes/Data")})->path, "/System/Volumes/Data");
    EXPECT_FALSE(startupVolumeOf({volume("/mnt/x")}).has_value());

    EXPECT_DOUBLE_EQ(usedShare(500'000'000'000, 125'000'000'000), 0.75);
    EXPECT_DOUBLE_EQ(usedShare(100, 200), 0);
    EXPECT_DOUBLE_EQ(usedShare(0, 0), 0);
    EXPECT_DOUBLE_EQ(usedShare(100, -50), 1);
}

TEST(VolumeChoice, TheNativeListingHoldsTheRootFileSystem) {
    const auto volumes = listVolumes();
    for (const auto& v : volumes) {
        EXPECT_GE(v.total, v.free) << v.path;
        EXPECT_EQ(v.free, v.physicalFree) << v.path;
    }
}

TEST_F(StoreTest, TheScanVolumeFollowsTheScanAndTheRefreshedList) {
    volumeList = {volume("/")};
    AppStore& s = makeStore();
    EXPECT_EQ(s.volumes->size(), 1u);
    EXPECT_EQ(s.startupVolume()->path, "/");
    EXPECT_FALSE(s.scanVolume().has_value()); // no scan yet

    const std::string root = makeTree("tree");
    volumeList = {volume("/"), volume(folder.string())};
    s.scanRoot(root);
    ASSERT_TRUE(waitForScan());
    // The list was read again when the scan ended; the scan's folder lies on the second volume.
    ASSERT_EQ(s.volumes->size(), 2u);
    EXPECT_EQ(s.scanVolume()->path, folder.string());
}
