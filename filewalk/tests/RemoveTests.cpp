// corvand_remove over real trees: refusals, identity checks, links and hard links, mounts, depth, and objects swapped
// between their check and their use.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filewalk/remove.h>

#include "TempTree.h"
#include "internal.h"

using filewalk_testing::exists;
using filewalk_testing::inMountNamespace;
using filewalk_testing::lstatOf;
using filewalk_testing::TempTree;

namespace {

// Reads the identity just before the call, so the identity check passes unless a hook swaps the
// object during the removal. The test for a stale identity calls corvand_remove directly.
int removeNow(const std::string& path, corvand_removal& out, const corvand_hooks* hooks = nullptr) {
    const struct stat s = lstatOf(path);
    return corvand_remove_hooked(path.c_str(), s.st_dev, s.st_ino, &out, hooks);
}

// The order is files, folders, failures, bytes; expected strings such as "1 0 2" below are read
// that way.
std::string describe(const corvand_removal& r) {
    return std::to_string(r.files_removed) + " " + std::to_string(r.directories_removed) + " " +
           std::to_string(r.failures) + " " + std::to_string(r.bytes_freed);
}

// Runs the action at the first match of step and entry name and ignores later ones. The name is
// compared without its folder, so it should occur once in a tree.
struct StepHook {
    corvand_step step;
    std::string name;
    std::function<void(corvand_identity*)> action;
    bool done = false;

    static void run(void* context, corvand_step step, int, const char* entry, corvand_identity* identity) {
        auto* self = static_cast<StepHook*>(context);
        if (step == self->step && self->name == entry && !self->done) {
            self->done = true;
            self->action(identity);
        }
    }
    // The returned struct points to this object, which must therefore outlive the removal.
    corvand_hooks hooks() { return {&StepHook::run, this}; }
};

TEST(Remove, RefusesMalformedPathsAndRemovesNothing) {
    TempTree tree;
    tree.file("keep/file", 10);
    const struct stat s = lstatOf(tree.path("keep"));
    // Each case breaks a rule on the form of the path: it is relative, lies directly below the
    // root, ends in a slash, or has a dot or two dots as its last part. The identity passed is
    // that of the real keep folder.
    const std::string cases[] = {"keep", "/keep", tree.path("keep/"), tree.path("keep/."), tree.path("keep/..")};
    for (const std::string& path : cases) {
        // The ones must turn into zeros even though the call is refused.
        corvand_removal r{1, 1, 1, 1};
        EXPECT_EQ(corvand_remove(path.c_str(), s.st_dev, s.st_ino, &r), EINVAL) << path;
        EXPECT_EQ(describe(r), "0 0 0 0") << path;
    }
    // The result pointer is null as well, so the refusal must not write through it.
    EXPECT_EQ(corvand_remove(nullptr, 0, 0, nullptr), EINVAL);
    // A single component of PATH_MAX characters is already too long for the kernel, so the length
    // is reported before the zero identity could matter.
    const std::string longParent = "/" + std::string(PATH_MAX, 'a') + "/x";
    corvand_removal r{};
    EXPECT_EQ(corvand_remove(longParent.c_str(), 0, 0, &r), ENAMETOOLONG);
    EXPECT_TRUE(exists(tree.path("keep/file")));
}

TEST(Remove, AnObjectReplacedByAnotherInodeIsStaleAndStays) {
    TempTree tree;
    tree.file("item", 10);
    tree.file("replacement", 20);
    const struct stat found = lstatOf(tree.path("item"));
    // rename puts another inode under the same name, so the path still exists while the identity
    // recorded before is out of date.
    ASSERT_EQ(rename(tree.path("replacement").c_str(), tree.path("item").c_str()), 0);
    corvand_removal r{};
    EXPECT_EQ(corvand_remove(tree.path("item").c_str(), found.st_dev, found.st_ino, &r), ESTALE);
    EXPECT_TRUE(exists(tree.path("item")));
    EXPECT_EQ(lstatOf(tree.path("item")).st_size, 20);
    // Here the inode is right and the device is off by one: both halves must match.
    EXPECT_EQ(corvand_remove(tree.path("item").c_str(), found.st_dev + 1, lstatOf(tree.path("item")).st_ino, &r),
              ESTALE);
    EXPECT_TRUE(exists(tree.path("item")));
}

TEST(Remove, RemovesATreeWithoutFollowingLinks) {
    TempTree tree;
    tree.file("target/a", 10000);
    tree.file("target/sub/b", 5000);
    tree.folder("target/sub/empty");
    tree.file("outside/file", 7000);
    tree.folder("outside/folder");
    tree.file("outside/folder/kept", 10);
    tree.link(tree.path("outside/file"), "target/link-to-file");
    tree.link(tree.path("outside/folder"), "target/sub/link-to-folder");
    tree.hardLink("outside/file", "target/hard");
    ASSERT_EQ(mkfifo(tree.path("target/fifo").c_str(), 0600), 0);
    // Read before the removal, while the files still exist. outside/file is left out because its
    // blocks survive under its other name.
    const int64_t freed = (lstatOf(tree.path("target/a")).st_blocks + lstatOf(tree.path("target/sub/b")).st_blocks) * 512;

    corvand_removal r{};
    ASSERT_EQ(removeNow(tree.path("target"), r), 0);
    EXPECT_FALSE(exists(tree.path("target")));
    // a, b, two links, the hard link, the FIFO; target, sub, empty; only a and b free their blocks.
    EXPECT_EQ(describe(r), "6 3 0 " + std::to_string(freed));
    EXPECT_TRUE(exists(tree.path("outside/file")));
    EXPECT_TRUE(exists(tree.path("outside/folder/kept")));
    EXPECT_EQ(lstatOf(tree.path("outside/file")).st_nlink, 1u);

    // A single hard-linked file frees nothing; a single link is removed, not its target.
    tree.hardLink("outside/file", "second");
    // r is reused without clearing it, so the result also shows that each call starts counting
    // from zero.
    ASSERT_EQ(removeNow(tree.path("second"), r), 0);
    EXPECT_EQ(describe(r), "1 0 0 0");
    tree.link(tree.path("outside/folder"), "folder-link");
    ASSERT_EQ(removeNow(tree.path("folder-link"), r), 0);
    EXPECT_EQ(describe(r), "1 0 0 0");
    EXPECT_TRUE(exists(tree.path("outside/folder/kept")));
}

TEST(Remove, AParentReachedThroughALinkIsRefused) {
    TempTree tree;
    tree.file("real/item", 10);
    tree.link(tree.path("real"), "linked");
    corvand_removal r{};
    // The identity is read through the same linked parent and is right, so the refusal comes from
    // the link in the path.
    EXPECT_EQ(removeNow(tree.path("linked/item"), r), ELOOP);
    EXPECT_TRUE(exists(tree.path("real/item")));
}

TEST(Remove, TheTopFolderSwappedForALinkAfterItsCheckIsRefused) {
    TempTree tree;
    tree.file("target/file", 10);
    tree.file("outside/precious", 10);
    StepHook hook{CORVAND_STEP_OPEN_FOLDER, "target", [&](corvand_identity*) {
                      ASSERT_EQ(rename(tree.path("target").c_str(), tree.path("moved").c_str()), 0);
                      tree.link(tree.path("outside"), "target");
                  }};
    const corvand_hooks hooks = hook.hooks();
    corvand_removal r{};
    // The folder that was checked is no longer the one under this name, which gives the same error
    // as an object replaced before the call. The renamed folder and the link's target both keep
    // their files.
    EXPECT_EQ(removeNow(tree.path("target"), r, &hooks), ESTALE);
    EXPECT_TRUE(hook.done);
    EXPECT_TRUE(exists(tree.path("outside/precious")));
    EXPECT_TRUE(exists(tree.path("moved/file")));
}

TEST(Remove, AnInnerFolderSwappedForALinkOrAnotherFolderIsLeft) {
    // A link can be refused by the open itself, but another real folder opens normally, so the
    // second round depends on comparing its identity with the one examined before.
    for (const bool toLink : {true, false}) {
        TempTree tree;
        tree.file("target/a", 10);
        tree.file("target/inner/b", 10);
        tree.file("outside/precious", 10);
        StepHook hook{CORVAND_STEP_OPEN_FOLDER, "inner", [&](corvand_identity*) {
                          ASSERT_EQ(rename(tree.path("target/inner").c_str(), tree.path("moved").c_str()), 0);
                          if (toLink) tree.link(tree.path("outside"), "target/inner");
                          else ASSERT_EQ(rename(tree.path("outside").c_str(), tree.path("target/inner").c_str()), 0);
                      }};
        const corvand_hooks hooks = hook.hooks();
        corvand_removal r{};
        EXPECT_EQ(removeNow(tree.path("target"), r, &hooks), EAGAIN) << toLink;
        EXPECT_TRUE(hook.done);
        // "a" went; "inner" failed; the top folder stays
        EXPECT_EQ(describe(r), "1 0 1 " + std::to_string(r.bytes_freed)) << toLink;
        // The string above takes the byte count from r itself; this line checks that the blocks of
        // "a" were counted.
        EXPECT_GT(r.bytes_freed, 0);
        EXPECT_FALSE(exists(tree.path("target/a")));
        EXPECT_TRUE(exists(tree.path(toLink ? "outside/precious" : "target/inner/precious")));
        EXPECT_TRUE(exists(tree.path("moved/b")));
    }
}

TEST(Remove, AnEntryOnAnotherDeviceIsLeftWithTheFoldersAboveIt) {
    TempTree tree;
    tree.file("target/a", 10);
    tree.file("target/x/y/other/file", 10);
    tree.file("target/x/z", 10);
    // With the device raised by one and the mount id at 0, other looks like part of a foreign file
    // system although it is an ordinary folder here.
    StepHook hook{CORVAND_STEP_EXAMINED, "other", [](corvand_identity* id) {
                      id->device += 1;
                      id->mount = 0;
                  }};
    const corvand_hooks hooks = hook.hooks();
    corvand_removal r{};
    EXPECT_EQ(removeNow(tree.path("target"), r, &hooks), EXDEV);
    EXPECT_TRUE(exists(tree.path("target/x/y/other/file")));
    EXPECT_FALSE(exists(tree.path("target/a")));
    EXPECT_FALSE(exists(tree.path("target/x/z")));
    EXPECT_EQ(r.files_removed, 2);
    EXPECT_EQ(r.failures, 3); // "other", "y" and "x"
}

TEST(Remove, MountsInsideTheTreeAndMountedTargetsAreNotRemoved) {
    TempTree tree;
    tree.file("target/a", 10);
    tree.folder("target/x/mnt");
    tree.file("source/precious", 10);
    tree.folder("mounted");
    const int64_t aBytes = lstatOf(tree.path("target/a")).st_blocks * 512;
    const auto answer = inMountNamespace([&]() -> std::string {
        if (mount(tree.path("source").c_str(), tree.path("target/x/mnt").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(tree.path("source").c_str(), tree.path("mounted").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "mount: " + std::string(strerror(errno));
        corvand_removal top{};
        // lstat on a mount point describes the mounted folder, so the identity matches and the
        // refusal is due to the mount.
        const int onMount = removeNow(tree.path("mounted"), top);
        corvand_removal inner{};
        const int inTree = removeNow(tree.path("target"), inner);
        return std::to_string(onMount) + " " + describe(top) + " / " + std::to_string(inTree) + " " + describe(inner);
    });
    if (!answer) GTEST_SKIP() << "no private mount namespace here";
    // For mounted, EXDEV and nothing touched. For target, "a" is removed, and mnt and the x above
    // it are the two failures; target stays too but is not counted as one.
    EXPECT_EQ(*answer, std::to_string(EXDEV) + " 0 0 0 0 / " + std::to_string(EXDEV) + " 1 0 2 " + std::to_string(aBytes));
    EXPECT_TRUE(exists(tree.path("source/precious")));
    EXPECT_TRUE(exists(tree.path("target/x/mnt")));
    EXPECT_FALSE(exists(tree.path("target/a")));
}

TEST(Remove, ATreeDeeperThanTheLimitIsLeftBelowIt) {
    TempTree tree;
    tree.deepChain("target", CORVAND_REMOVE_DEPTH_LIMIT + 1);
    corvand_removal r{};
    EXPECT_EQ(removeNow(tree.path("target"), r), ELOOP);
    EXPECT_TRUE(exists(tree.path("target/d")));
    EXPECT_EQ(r.files_removed, CORVAND_REMOVE_DEPTH_LIMIT);
    // The folder below the limit stays, so each folder above it still has an entry and cannot be
    // removed, although the files on the way down are.
    EXPECT_EQ(r.directories_removed, 0);
}

TEST(Remove, OnlyLocalFileSystemsMayBeChanged) {
    // Pairs a file system type number with whether it counts as local: the first five are
    // accepted, the other eight refused.
    const struct {
        int64_t type;
        bool local;
    } cases[] = {
        {0xEF53, true},      {0x9123683E, true},  {0x58465342, true},  {0x01021994, true}, {0x794C7630, true},
        {0x6969, false},     {0xFF534D42, false}, {0xFE534D42, false}, {0x65735546, false}, {0x9fa0, false},
        {0x62656572, false}, {0x00c36400, false}, {0x01021997, false},
    };
    for (const auto& c : cases) EXPECT_EQ(corvand_local_filesystem(c.type) != 0, c.local) << std::hex << c.type;
}

} // namespace
