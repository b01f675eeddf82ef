// A share that answers, slowly: every request into it waits about a millisecond, as over a network. A batch of many
// items on it takes longer than the file-system limit as a whole while every item answers at once, so staging and the
// checks before Move to Trash must run it to its end instead of calling the share "not responding".
//
// The share is a real FUSE mount served by the test's own daemon (MountFixtures.h), in a mount namespace of the test's
// own in a child process.

#include <chrono>
#include <fstream>
#include <string>

#include <QAbstractButton>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTest>

#include "concurrency/BoundedCall.h"
#include "viewmodel/tests/MountFixtures.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class SlowShareTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
        window.resize(640, 480);
        window.show();
    }
    void TearDown() override {
        // The store first, then the share it may still read, then the folders below it.
        store.reset();
        share.reset();
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    // The alert shown on the main window, once it is up.
    QMessageBox* shownAlert() {
        QMessageBox* found = nullptr;
        waitUntil(
            [&] {
                for (QMessageBox* box : window.findChildren<QMessageBox*>())
                    if (box->isVisible()) found = box;
                return found != nullptr || (*store->banner && store->banner->value().find("isn’t responding") !=
                                                                  std::string::npos);
            },
            120s);
        return found;
    }

    std::unique_ptr<SlowShare> share;
    QWidget window;
};

} // namespace

// "Add All Extra Copies" for 600 copies on the share stages every one of them, and Move to Trash gets through its
// checks to the confirmation, whose button runs the cleanup: the share answered throughout, so nothing is said not to
// respond (the removal engine then leaves FUSE storage where it is, item by item, as for any network storage).
TEST_F(SlowShareTest, SixHundredExtraCopiesOnASlowShareStageAndReachTheCleanup) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    constexpr int kCopies = 600;
    const fs::path backing = folder / "backing";
    for (int i = 0; i < kCopies; ++i) {
        const std::string text = "the contents of copy " + std::to_string(i) + std::string(200, '.');
        writeText(backing / "kept" / ("copy-" + std::to_string(i) + ".txt"), text);
        writeText(backing / "extra" / ("copy-" + std::to_string(i) + ".txt"), text);
    }
    // Scanned and searched quickly; staged and checked slowly.
    share = std::make_unique<SlowShare>(backing, folder / "share", 0us);
    ASSERT_TRUE(share->mounted());
    AppStore& s = makeStore();
    s.setMainWindow(&window);
    s.minimumMB.set(0.0001);
    s.scanRoot((folder / "share").string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }, 120s));
    ASSERT_EQ(s.duplicateGroups->size(), static_cast<size_t>(kCopies));
    for (const corvand::DuplicateGroup& group : std::vector<corvand::DuplicateGroup>(*s.duplicateGroups))
        for (const corvand::FileNode* node : group.nodes)
            if (node->path().find("/kept/") != std::string::npos) s.setKeeper(node->path(), group);
    share->setDelay(1ms);

    const long before = share->answered();
    s.stageExtras(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return s.queue->size() == kCopies; }, 120s)) << s.banner->value_or("(no banner)");
    ASSERT_TRUE(waitUntil([&] { return s.banner->value_or("").find("added to Cleanup") != std::string::npos; }, 120s))
        << s.banner->value_or("(no banner)");
    EXPECT_TRUE(s.banner->value().starts_with("600 items added to Cleanup")) << **s.banner;
    // Staging asked the share far more than the file-system limit's worth of requests.
    EXPECT_GT(share->answered() - before, 2 * kCopies);
    for (const QueueItem& item : *s.queue) EXPECT_NE(item.path.find("/extra/"), std::string::npos) << item.path;

    s.confirmCleanup();
    QMessageBox* alert = shownAlert();
    ASSERT_NE(alert, nullptr) << s.banner->value_or("(no banner)");
    QAbstractButton* proceed = nullptr;
    for (QAbstractButton* button : alert->buttons())
        if (button->text() == QStringLiteral("Move to Trash")) proceed = button;
    ASSERT_NE(proceed, nullptr);
    QTest::mouseClick(proceed, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !s.cleanupBusy() && !*s.nativeDialogOpen; }, 120s));
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(s.banner->value().find("isn’t responding"), std::string::npos) << **s.banner;
    EXPECT_NE(s.banner->value().find("Network storage is analysis-only"), std::string::npos) << **s.banner;
}

// A 40 MB photo on a share that takes three times the file-system limit to hand over its bytes: the preview looks it up
// and opens it within the limit, says it is loading, and shows the photo when the bytes have come; nothing is said
// not to respond.
TEST_F(SlowShareTest, APhotoOnASlowShareIsShownWhenItsBytesCome) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path backing = folder / "backing";
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "PNG"));
    // A reader stops at the image's end: what follows only makes the file as large as a camera's photo.
    writeText(backing / "photo.png", png.toStdString() + std::string(40'000'000, '\0'));
    share = std::make_unique<SlowShare>(backing, folder / "share", 10ms);
    ASSERT_TRUE(share->mounted());
    AppStore& s = makeStore();
    s.banner.set(std::nullopt);
    s.preview((folder / "share/photo.png").string());
    EXPECT_FALSE(*s.banner) << **s.banner;
    QWidget* window = s.previewController().window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (QLabel* label : window->findChildren<QLabel*>())
                if (!label->pixmap().isNull()) return true;
            return false;
        },
        120s))
        << "the photo was never shown";
    EXPECT_FALSE(*s.banner) << **s.banner;
}

// The config home on the share, its autostart folder holding a few hundred entries: the protected places of a staging
// batch are looked at one by one, each answering within a few milliseconds, for longer than the file-system limit in
// all. A local file is staged all the same: the work progressed, so its drive is not said to be "not responding".
TEST_F(SlowShareTest, ProtectedPlacesOnASlowShareAreLookedAtToTheirEndAndALocalFileIsStaged) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    constexpr int kEntries = 300;
    constexpr auto kDelay = 2ms;
    const fs::path backing = folder / "backing";
    for (int i = 0; i < kEntries; ++i)
        writeText(backing / "autostart" / ("entry-" + std::to_string(i) + ".desktop"),
                  "[Desktop Entry]\nExec=/bin/true\n");
    share = std::make_unique<SlowShare>(backing, folder / "share", 0us);
    ASSERT_TRUE(share->mounted());
    setenv("XDG_CONFIG_HOME", (folder / "share").c_str(), 1);
    const fs::path local = folder / "home/notes.txt";
    writeText(local, "mine");
    AppStore& s = makeStore();
    share->setDelay(kDelay);

    const long before = share->answered();
    s.stagePaths({{local.string(), 4}}, false, "Selected in Explore");
    ASSERT_TRUE(waitForChecks());
    EXPECT_EQ(s.queue->size(), 1u) << s.banner->value_or("(no banner)");
    EXPECT_EQ(s.banner->value_or("").find("isn’t responding"), std::string::npos) << **s.banner;
    // The share was asked more than the file-system limit's worth of requests.
    EXPECT_GT((share->answered() - before) * kDelay, kFileSystemAnswerLimit);
}
