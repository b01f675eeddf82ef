// The descriptor budget of a scan's folder opens, driven step by step as the scanner's workers drive it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <filewalk/readdir.h>

#include "scan/OpenFolders.h"
#include "scan/tests/ScanFixtures.h"
#include "tree/testing/TreeBuilder.h"

using namespace corvand;
using namespace corvand::scantest;
using corvand::testing::TreeBuilder;

namespace {

bool sameFolder(int fd, const std::string& path) {
    struct stat a {}, b {};
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

TEST(OpenFolders, AHandleGivenUpIsTakenBackThroughItsChildOrThroughTheNames) {
    // root/p/{a/b, x}; with a budget of one descriptor, p's handle is given up while a is read. When a's handle
    // closes, p's descriptor comes back as a's "..", provided p is still the folder the scan recorded; otherwise x is
    // opened through the names from the root path.
    TempFolder t;
    makeFolder(t / "p");
    makeFolder(t / "p/a");
    makeFolder(t / "p/a/b");
    makeFolder(t / "p/x");
    struct stat p {};
    ASSERT_EQ(lstat((t / "p").c_str(), &p), 0);
    struct Case {
        const char* what;
        bool recordedIdentity;
        int opensOfX; // opener calls to reach x
    };
    const Case cases[] = {{"taken back through ..", true, 1}, {"taken back through the names", false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TreeBuilder builder(t.path());
        FileNode* root = builder.root();
        FileNode* pNode = builder.add(root, "p", c.recordedIdentity ? NodeStat::fromStat(p) : corvand::testing::folderStat());
        FileNode* a = builder.folder(pNode, "a");
        FileNode* b = builder.folder(a, "b");
        FileNode* x = builder.folder(pNode, "x");
        auto tree = builder.finish();

        int opens = 0;
        OpenFolders folders(t.path(), [&](int dirfd, const char* name) {
            ++opens;
            return corvand_open_folder_at(dirfd, name);
        }, 1);
        const int rootFd = folders.open(root, nullptr);
        ASSERT_GE(rootFd, 0);
        OpenFolders::Handle* hRoot = folders.keep(root, nullptr, rootFd, 1);
        const int pFd = folders.open(pNode, hRoot);
        ASSERT_TRUE(sameFolder(pFd, t / "p"));
        OpenFolders::Handle* hP = folders.keep(pNode, hRoot, pFd, 2); // a and x pending
        folders.release(hRoot);
        EXPECT_EQ(folders.held(), 1u);
        const int aFd = folders.open(a, hP);
        ASSERT_TRUE(sameFolder(aFd, t / "p/a"));
        OpenFolders::Handle* hA = folders.keep(a, hP, aFd, 1); // p's descriptor is given up
        folders.release(hP);
        EXPECT_EQ(folders.held(), 1u);
        const int bFd = folders.open(b, hA);
        ASSERT_TRUE(sameFolder(bFd, t / "p/a/b"));
        EXPECT_EQ(folders.keep(b, hA, bFd, 0), nullptr);
        folders.release(hA); // a's handle closes; x still needs p

        opens = 0;
        const int xFd = folders.open(x, hP);
        EXPECT_TRUE(sameFolder(xFd, t / "p/x"));
        EXPECT_EQ(opens, c.opensOfX);
        close(xFd);
        folders.release(hP);
        EXPECT_EQ(folders.held(), 0u);
        EXPECT_LE(folders.mostHeld(), 2u); // the budget, plus the one being added before another is given up
    }
}
