// The store's large-file scan and staging over a throw-away home folder.

#include <fstream>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

void writeFile(const fs::path& path, size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// The home tree straddles the 50,000-byte minimum the tests scan with: 200,000 and 100,000 bytes
// lie above it, 100 below. The 300,000-byte cache file would head the report if the scan didn't
// skip it.
class LargeFilesTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        home = folder / "home";
        writeFile(home / "Videos/big.mkv", 200'000);
        writeFile(home / "Downloads/disk.iso", 100'000);
        writeFile(home / "notes.txt", 100);
        writeFile(home / ".cache/huge.bin", 300'000); // the root's cache is left out
    }
    void TearDown() override {
        StoreTest::TearDown();
        // The environment belongs to the whole process, so a value left set would carry over into
        // later tests.
        unsetenv("XDG_DATA_HOME");
    }
    // Meant to follow scanLargeFiles directly: that call raises largeBusy before it returns, so
    // the wait can't end before the scan has begun.
    bool waitIdle(AppStore& s) {
        return waitUntil([&] { return !*s.largeBusy; });
    }
    fs::path home;
};

TEST_F(LargeFilesTest, AScanPublishesItsReportAndKeepsOnlySelectedPathsStillFound) {
    AppStore& s = makeStore();
    // One path the scan will find and one that doesn't exist; only the first may remain selected
    // once the report is published.
    s.largeSelection.set({(home / "Videos/big.mkv").string(), (home / "gone.bin").string()});
    s.scanLargeFiles(50'000);
    EXPECT_TRUE(*s.largeBusy);
    EXPECT_FALSE(s.largeProgress->has_value());
    // A second scan that was let in would replace this control, and its minimum of 1 would also
    // bring notes.txt into the report.
    const auto control = s.largeControl;
    s.scanLargeFiles(1); // ignored while one runs
    EXPECT_EQ(s.largeControl, control);
    ASSERT_TRUE(waitIdle(s));
    ASSERT_TRUE(s.largeFiles->has_value());
    const auto& report = **s.largeFiles;
    ASSERT_EQ(report.files.size(), 2u);
    EXPECT_EQ(report.files[0].name, "big.mkv");
    EXPECT_EQ(report.files[1].name, "disk.iso");
    EXPECT_EQ(report.minimum, 50'000);
    EXPECT_EQ(*s.largeSelection, std::set<std::string>{(home / "Videos/big.mkv").string()});
    // The last progress stays after the scan and is dropped when the next one starts.
    waitUntil([&] { return s.largeProgress->has_value(); });
    EXPECT_TRUE(s.largeProgress->has_value());
    s.scanLargeFiles(50'000);
    EXPECT_FALSE(s.largeProgress->has_value());
    ASSERT_TRUE(waitIdle(s));
}

TEST_F(LargeFilesTest, AStoppedScanPublishesItsPartialReport) {
    AppStore& s = makeStore();
    s.scanLargeFiles(50'000);
    // Cancelled right after the start, so how many files were found depends on timing; only the
    // flag and the report's presence are checked.
    s.largeControl->cancel();
    ASSERT_TRUE(waitIdle(s));
    ASSERT_TRUE(s.largeFiles->has_value());
    EXPECT_TRUE((*s.largeFiles)->cancelled);
    EXPECT_FALSE(s.largeProgress->has_value()); // progress of a cancelled scan is dropped
}

TEST_F(LargeFilesTest, ReviewStagesEachFileWithItsReclaimableBytesAndRemovalsLeaveTheReport) {
    AppStore& s = makeStore();
    s.scanLargeFiles(50'000);
    ASSERT_TRUE(waitIdle(s));
    // A copy, so the staged rows are compared with the list as it was handed over.
    const auto files = (*s.largeFiles)->files;
    ASSERT_EQ(files.size(), 2u);
    s.reviewLargeFiles(files);
    ASSERT_EQ(s.queue->size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ((*s.queue)[i].path, files[i].path);
        EXPECT_EQ((*s.queue)[i].bytes, files[i].reclaimable);
        EXPECT_EQ((*s.queue)[i].reason, "Large file");
    }
    EXPECT_TRUE(*s.cleanupReviewPresented);

    // Names the folder, not the file: a removed folder takes everything below it out of the
    // report, so Videos/big.mkv goes.
    s.forgetRemoved({(home / "Videos").string()});
    ASSERT_EQ((*s.largeFiles)->files.size(), 1u);
    EXPECT_EQ((*s.largeFiles)->files[0].name, "disk.iso");
}

} // namespace
