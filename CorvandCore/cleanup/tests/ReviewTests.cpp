// Removal targets checked against the disk, folder reviews from a scan and from the disk, and sizes.

#include <filesystem>
#include <string>
#include <unordered_set>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "cleanup/ItemSize.h"
#include "cleanup/RemovalTarget.h"
#include "common/Paths.h"
#include "common/testing/TempFolder.h"
#include "scan/Scanner.h"
#include "tree/FileNode.h"

#include "CleanupTesting.h"

using namespace corvand;
using namespace corvand::testing;

namespace {

class Review : public ::testing::Test {
protected:
    TempFolder temp{"review"};
    std::string folder = temp.path("folder");

    void SetUp() override {
        std::filesystem::create_directories(folder + "/sub");
        put(folder + "/a", "aaaa");
        put(folder + "/sub/b", "bbbb");
    }
};

TEST_F(Review, TargetFailsWithItsNameWhenGoneReplacedOrChanged) {
    put(temp.path("f"), "1");
    const RemovalTarget target(temp.path("f"), stampOf(temp.path("f")), RemovalMethod::trash, "r", 0);
    EXPECT_EQ(target.name, "f");
    EXPECT_EQ(target.reviewingContents(), target);

    put(temp.path("f"), "touched");
    EXPECT_EQ(storageErrorOf([&] { target.reviewingContents(); }), "f changed after it was scanned.");
    RemovalTarget identity = target;
    identity.identityOnly = true;
    EXPECT_NO_THROW(identity.reviewingContents());

    put(temp.path("g"), "other");
    std::rename(temp.path("g").c_str(), temp.path("f").c_str());
    EXPECT_EQ(storageErrorOf([&] { target.reviewingContents(); }), "f was replaced after it was scanned.");
    std::filesystem::remove(temp.path("f"));
    EXPECT_EQ(storageErrorOf([&] { target.reviewingContents(); }), "f is no longer there.");
}

TEST_F(Review, FolderGoingToTheTrashCarriesAReviewThatMustStillHold) {
    const RemovalTarget target(folder, stampOf(folder), RemovalMethod::trash, "r", 0);
    const RemovalTarget reviewed = target.reviewingContents();
    ASSERT_TRUE(reviewed.directoryReview);
    EXPECT_EQ(reviewed.directoryReview->entries.size(), 4u);
    EXPECT_TRUE(reviewed.directoryReview->entries.contains(folder + "/sub/b"));

    const RemovalTarget deleted(folder, stampOf(folder), RemovalMethod::deletion, "r", 0);
    EXPECT_FALSE(deleted.reviewingContents().directoryReview);

    put(folder + "/sub/new", "appeared after review");
    RemovalTarget withReview = reviewed;
    withReview.stamp = stampOf(folder); // the folder itself unchanged; something deeper appeared
    EXPECT_EQ(storageErrorOf([&] { withReview.reviewingContents(); }), kFolderChangedAfterReview);
}

TEST_F(Review, ReviewFromTheScanHonoursTheStoresExclusions) {
    const ScanControl control;
    const ScanResult scan = Scanner::scan(folder, control);
    // The store already removed sub/b and excluded it from the scan; the disk agrees.
    std::filesystem::remove(folder + "/sub/b");
    const DirectoryReview fromScan = DirectoryReview::fromScanned(*scan.root, {folder + "/sub/b"});
    EXPECT_FALSE(fromScan.entries.contains(folder + "/sub/b"));
    // sub's own stamp changed with the removal, so the review differs exactly there: staging it again re-reads.
    DirectoryReview fromDisk = DirectoryReview::capture(folder);
    EXPECT_EQ(fromScan.entries.size(), fromDisk.entries.size());
    fromDisk.entries.erase(folder + "/sub");
    DirectoryReview scanWithoutSub = fromScan;
    scanWithoutSub.entries.erase(folder + "/sub");
    EXPECT_EQ(scanWithoutSub, fromDisk);
    // Without the exclusions the removed file would be expected and the review could never match the disk.
    EXPECT_TRUE(DirectoryReview::fromScanned(*scan.root).entries.contains(folder + "/sub/b"));
}

TEST_F(Review, CaptureRefusesLinkedAncestorsAndUnreadableContents) {
    std::filesystem::create_directory_symlink(folder, temp.path("link"));
    EXPECT_EQ(storageErrorOf([&] { DirectoryReview::capture(temp.path("link") + "/sub"); }),
              "Folder ancestors changed or include a symbolic link.");
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the tree to another user";
    chmod((folder + "/sub").c_str(), 0700);
    chmod(temp.root().c_str(), 0755);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    const std::string path = folder;
    const int status = inChild([&]() -> int {
        if (!dropPrivileges())
            return 77;
        const std::string error = storageErrorOf([&] { DirectoryReview::capture(path); });
        return error == "Could not completely review this folder. No cleanup was started." ? 0 : 1;
    });
    if (status == 77)
        GTEST_SKIP() << "could not drop privileges";
    EXPECT_EQ(status, 0);

    // A staged folder the user may not open is refused with its name and the real cause, not blamed on its
    // ancestors.
    chmod(folder.c_str(), 0);
    const int denied = inChild([&]() -> int {
        if (!dropPrivileges())
            return 77;
        const std::string error = storageErrorOf([&] { DirectoryReview::capture(path); });
        const std::string name(lastPathComponent(path));
        return error == name + " couldn’t be opened for review: Permission denied." ? 0 : 1;
    });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(denied, 0);
}

// A folder whose contents lie deeper than the system's path length limit: the review reads every entry relative to
// its open folder, so nothing is said to have changed when nothing did, and a real change down there is still found.
TEST_F(Review, AFolderDeeperThanThePathLimitIsReviewedAndItsChangesFound) {
    const std::string top = temp.path("deep");
    const std::string name(200, 'd');
    const int levels = PATH_MAX / 200 + 4;
    ASSERT_EQ(mkdir(top.c_str(), 0755), 0);
    // The descriptors of every level, top first; the tree is built and taken down through them (no path reaches it).
    struct Levels {
        std::vector<int> fds;
        const std::string& name;
        ~Levels() {
            if (fds.empty()) return;
            unlinkat(fds.back(), "bottom", 0);
            for (size_t i = fds.size() - 1; i > 0; --i) {
                close(fds[i]);
                unlinkat(fds[i - 1], name.c_str(), AT_REMOVEDIR);
            }
            close(fds.front());
        }
    } tree{{open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)}, name};
    ASSERT_GE(tree.fds.back(), 0);
    for (int i = 0; i < levels; ++i) {
        ASSERT_EQ(mkdirat(tree.fds.back(), name.c_str(), 0755), 0) << i;
        const int fd = openat(tree.fds.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << i;
        tree.fds.push_back(fd);
    }
    const auto writeBottom = [&](const char* text) {
        const int fd = openat(tree.fds.back(), "bottom", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
        close(fd);
    };
    writeBottom("deep");

    DirectoryReview review;
    ASSERT_NO_THROW(review = DirectoryReview::capture(top));
    EXPECT_EQ(review.entries.size(), static_cast<size_t>(levels) + 2); // the top, every level and the file
    size_t longest = 0;
    for (const auto& [path, stamp] : review.entries) longest = std::max(longest, path.size());
    EXPECT_GT(longest, static_cast<size_t>(PATH_MAX));
    EXPECT_NO_THROW(review.validate(top));

    writeBottom(" and changed");
    EXPECT_EQ(storageErrorOf([&] { review.validate(top); }), kFolderChangedAfterReview);
}

TEST_F(Review, MeasuringReportsFailureAsUnreadable) {
    const ScanControl control;
    const ItemSize size = measureReclaimable(folder, control);
    EXPECT_EQ(size.files, 2);
    EXPECT_GT(size.allocated, 0);
    EXPECT_EQ(size.unreadable, 0);
    EXPECT_EQ(measureReclaimable(temp.path("missing"), control), (ItemSize{0, 0, 0, 1}));
    ScanControl stopped;
    stopped.cancel();
    EXPECT_GE(measureReclaimable(folder, stopped).unreadable, 1);
}

TEST(ReviewLimit, MessageGroupsTheLimit) {
    EXPECT_LE(DirectoryReview::itemLimit(), 2'000'000);
    EXPECT_EQ(DirectoryReview::limitMessage().rfind("This folder holds more than ", 0), 0u);
    EXPECT_NE(DirectoryReview::limitMessage().find(" items, too many to confirm before moving it to the Trash."),
              std::string::npos);
}

} // namespace
