// Both measuring functions over real trees: links, hard links inside and outside, depth, mounts, huge folders,
// folders swapped during the walk, and cancellation.

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filewalk/measure.h>

#include "TempTree.h"
#include "internal.h"

using filewalk_testing::inMountNamespace;
using filewalk_testing::lstatOf;
using filewalk_testing::TempTree;

namespace {

using MeasureFn = int (*)(const char*, corvand_cancel_fn, void*, corvand_measurement*, const corvand_hooks*);

// The label becomes the end of each generated test name, so it must be unique in the suite and
// consist of letters, digits or underscores.
struct Variant {
    const char* name;
    MeasureFn measure;
};

class Measure : public ::testing::TestWithParam<Variant> {
protected:
    int run(const std::string& path, corvand_measurement& out, const corvand_hooks* hooks = nullptr,
            corvand_cancel_fn cancel = nullptr, void* context = nullptr) {
        return GetParam().measure(path.c_str(), cancel, context, &out, hooks);
    }
};

// st_blocks counts units of 512 bytes whatever the block size of the file system, so this is
// allocated space and not file length.
int64_t bytesOf(const std::string& path) { return static_cast<int64_t>(lstatOf(path).st_blocks) * 512; }

std::string describe(const corvand_measurement& m) {
    return std::to_string(m.allocated) + " " + std::to_string(m.reclaimable) + " " + std::to_string(m.files) + " " +
           std::to_string(m.unreadable);
}

TEST_P(Measure, SingleObjects) {
    TempTree tree;
    tree.file("file", 10000);
    tree.link(tree.path("file"), "link");
    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("file"), m), 0);
    EXPECT_EQ(m.files, 1);
    EXPECT_EQ(m.allocated, bytesOf(tree.path("file")));
    EXPECT_GT(m.allocated, 0);
    EXPECT_EQ(m.reclaimable, m.allocated);
    EXPECT_EQ(m.unreadable, 0);

    // Starting from ones proves that the call itself writes the zeros. Measuring a link succeeds,
    // but neither the link nor the file behind it is counted.
    m = {1, 1, 1, 1};
    ASSERT_EQ(run(tree.path("link"), m), 0);
    EXPECT_EQ(describe(m), "0 0 0 0");

    EXPECT_EQ(run(tree.path("missing"), m), ENOENT);
}

TEST_P(Measure, HardLinksCountOnceAndAreReclaimableOnlyWhenAllLinksAreInside) {
    TempTree tree;
    tree.file("measured/inside-a", 20000);
    tree.folder("measured/sub");
    tree.hardLink("measured/inside-a", "measured/sub/inside-b"); // both links inside
    tree.file("measured/shared", 30000);
    tree.hardLink("measured/shared", "outside-link");             // one link outside
    tree.file("measured/plain", 5000);
    tree.file("outside/big", 100000);
    tree.link(tree.path("outside/big"), "measured/link-to-file");
    tree.link(tree.path("outside"), "measured/link-to-folder");
    ASSERT_EQ(mkfifo(tree.path("measured/fifo").c_str(), 0600), 0);

    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("measured"), m), 0);
    const int64_t a = bytesOf(tree.path("measured/inside-a"));
    const int64_t shared = bytesOf(tree.path("measured/shared"));
    const int64_t plain = bytesOf(tree.path("measured/plain"));
    // The four are inside-a, inside-b, shared and plain: every name of a regular file counts here,
    // although inside-a and inside-b share one inode whose blocks are added once.
    EXPECT_EQ(m.files, 4);
    EXPECT_EQ(m.allocated, a + shared + plain);
    // shared is left out because outside-link would keep its blocks alive if the measured folder
    // were deleted; both names of inside-a would go with the folder.
    EXPECT_EQ(m.reclaimable, a + plain);
    EXPECT_EQ(m.unreadable, 0);

    // Measured alone, a file with a link elsewhere gives nothing back.
    ASSERT_EQ(run(tree.path("measured/shared"), m), 0);
    EXPECT_EQ(m.allocated, shared);
    EXPECT_EQ(m.reclaimable, 0);
}

TEST_P(Measure, FoldersBelowTheDepthLimitCountAsOneUnreadableEntry) {
    TempTree tree;
    tree.deepChain("deep", CORVAND_MEASURE_DEPTH_LIMIT + 1); // folders at depths 1 ... 513, each with a file
    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("deep"), m), 0);
    // With a limit of 512 the chain has 513 folders. The files at depths 1 to 512 count, and the
    // folder at depth 513 becomes the one unreadable entry, so the file in it is missing from the
    // total.
    EXPECT_EQ(m.files, CORVAND_MEASURE_DEPTH_LIMIT);
    EXPECT_EQ(m.unreadable, 1);
}

// Builds a folder of 20,000 entries: files of several sizes, hard-link pairs inside it, files linked from outside,
// a few subfolders with files, links and a FIFO, and returns the expected measurement.
corvand_measurement hugeFolder(const TempTree& tree) {
    corvand_measurement expected{};
    int made = 0;
    // made counts direct entries of huge, while i numbers the plain files. One round can add up to
    // four entries, so the folder may end slightly above 20,000.
    for (int i = 0; made < 20000; ++i) {
        const std::string name = "huge/f" + std::to_string(i);
        // Sizes run from 0 to 18,000 bytes in steps of 3,000. As 7 and 50 share no factor, the
        // hard-linked files below go through all of these sizes. For example, i = 50 gives 3,000
        // bytes and a twin inside: two files, with the blocks added once to both sums. i = 51
        // gives 6,000 bytes and a link outside: one file, allocated but not reclaimable.
        const size_t size = static_cast<size_t>((i % 7) * 3000);
        tree.file(name, size);
        ++made;
        const int64_t bytes = bytesOf(tree.path(name));
        expected.files += 1;
        expected.allocated += bytes;
        if (i % 50 == 0) {         // a second link inside the folder
            tree.hardLink(name, name + "-twin");
            ++made;
            expected.files += 1;
            expected.reclaimable += bytes;
        } else if (i % 50 == 1) {  // a second link outside the folder
            tree.hardLink(name, "outside-" + std::to_string(i));
        } else {
            expected.reclaimable += bytes;
        }
        if (i % 1000 == 0) {
            tree.file("huge/d" + std::to_string(i) + "/inner", 4096);
            ++made;
            expected.files += 1;
            expected.allocated += bytesOf(tree.path("huge/d" + std::to_string(i) + "/inner"));
            expected.reclaimable += bytesOf(tree.path("huge/d" + std::to_string(i) + "/inner"));
        }
        if (i % 3000 == 0) {
            // The target is relative to huge and resolves to the existing f0, so a walk that
            // followed it would count f0 again.
            tree.link("f0", "huge/l" + std::to_string(i));
            ++made;
        }
    }
    return expected;
}

TEST_P(Measure, AHugeFolderEqualsItsFilesMeasuredOneByOne) {
    TempTree tree;
    const corvand_measurement expected = hugeFolder(tree);
    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("huge"), m), 0);
    EXPECT_EQ(describe(m), describe(expected));
}

// Cancel callback that answers no to the first limit questions and yes from then on. It also
// counts the questions, from which the test below derives its limits.
struct CancelAfter {
    std::atomic<int> calls{0};
    int limit;
    static int ask(void* context) {
        auto* self = static_cast<CancelAfter*>(context);
        // fetch_add returns the count before this call, hence the + 1. With limit 2, the first two
        // calls give 0 and the third gives 1; a limit of 0 cancels at the first question.
        return self->calls.fetch_add(1) + 1 > self->limit ? 1 : 0;
    }
};

TEST_P(Measure, ACancelledMeasurementIsNeverReportedComplete) {
    TempTree tree;
    for (int i = 0; i < 20000; ++i) tree.file("flat/f" + std::to_string(i), 100);

    CancelAfter never{.limit = 1 << 30};
    corvand_measurement whole{};
    ASSERT_EQ(run(tree.path("flat"), whole, nullptr, CancelAfter::ask, &never), 0);
    ASSERT_EQ(whole.files, 20000);
    const int calls = never.calls.load();

    // Cancelled at once, just before the last question (in the last chunks of the fast walk, among the last entries
    // of the plain one), and somewhere in the middle: always ECANCELED with partial counts.
    for (const int limit : {0, calls - 2, calls / 2}) {
        // With limit = calls - 2, question number calls - 1 is the first to be answered yes, which
        // stops the walk close to its end.
        CancelAfter cancel{.limit = limit};
        corvand_measurement m{};
        EXPECT_EQ(run(tree.path("flat"), m, nullptr, CancelAfter::ask, &cancel), ECANCELED) << limit;
        EXPECT_LT(m.files, 20000) << limit;
        EXPECT_LE(m.allocated, whole.allocated) << limit;
    }
}

// Runs `action` once, the first time the walk reaches `step` for the entry `name`.
struct StepHook {
    corvand_step step;
    std::string name;
    std::function<void(corvand_identity*)> action;
    bool everyTime = false;
    std::atomic<bool> done{false};

    static void run(void* context, corvand_step step, int, const char* entry, corvand_identity* identity) {
        auto* self = static_cast<StepHook*>(context);
        // The step and the name are compared before the exchange, so other entries do not use up
        // the single shot. exchange hands false to exactly one caller, even with several threads.
        // The name is compared without its folder, so a tree should use the hooked name once.
        if (step == self->step && self->name == entry && (!self->done.exchange(true) || self->everyTime))
            self->action(identity);
    }
    // The result points to this object, so the hook must stay in place until the walk has ended.
    corvand_hooks hooks() { return {&StepHook::run, this}; }
};

TEST_P(Measure, AFolderSwappedForALinkBeforeItsOpenIsNotFollowed) {
    TempTree tree;
    tree.file("measured/keep", 4096);
    tree.file("measured/victim/small", 10);
    tree.file("outside/big", 1 << 20);
    // Runs when the walk is about to open victim. Following the new link would add the 1 MiB file
    // outside.
    StepHook hook{CORVAND_STEP_OPEN_FOLDER, "victim", [&](corvand_identity*) {
                      ASSERT_EQ(rename(tree.path("measured/victim").c_str(), tree.path("moved").c_str()), 0);
                      tree.link(tree.path("outside"), "measured/victim");
                  }};
    const corvand_hooks hooks = hook.hooks();
    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("measured"), m, &hooks), 0);
    ASSERT_TRUE(hook.done);
    EXPECT_EQ(m.files, 1);
    EXPECT_EQ(m.allocated, bytesOf(tree.path("measured/keep")));
    // The swapped folder becomes one unreadable entry and the walk goes on, so the call still
    // returns 0. small has left the tree and is not counted.
    EXPECT_EQ(m.unreadable, 1);
}

TEST_P(Measure, AFolderOnAnotherDeviceIsNeitherCountedNorEntered) {
    TempTree tree;
    tree.file("measured/keep", 4096);
    tree.file("measured/other/file", 1 << 20);
    // The identity as a kernel without mount ids would give it, on another device.
    StepHook hook{CORVAND_STEP_EXAMINED, "other", [](corvand_identity* id) {
                      id->device += 1;
                      id->mount = 0;
                  },
                  true};
    const corvand_hooks hooks = hook.hooks();
    corvand_measurement m{};
    ASSERT_EQ(run(tree.path("measured"), m, &hooks), 0);
    EXPECT_EQ(m.files, 1);
    EXPECT_EQ(m.allocated, bytesOf(tree.path("measured/keep")));
}

TEST_P(Measure, MountsInsideTheTreeAreNeitherCountedNorEntered) {
    TempTree tree;
    tree.file("measured/keep", 4096);
    tree.folder("measured/bind");
    tree.folder("measured/memory");
    tree.file("measured/file-mount", 10);
    tree.file("source/big", 1 << 20);
    tree.file("source-file", 1 << 20);
    // Only "keep" counts: the file with a file mounted over it is a mount point too.
    const int64_t keep = bytesOf(tree.path("measured/keep"));
    const corvand_measurement expected{keep, keep, 1, 0};

    // The callback answers with the return code followed by the four counts. A setup error comes
    // back as text and fails the comparison at the end, whereas an absent answer skips the test.
    const auto answer = inMountNamespace([&]() -> std::string {
        if (mount(tree.path("source").c_str(), tree.path("measured/bind").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(tree.path("source-file").c_str(), tree.path("measured/file-mount").c_str(), nullptr, MS_BIND,
                  nullptr) != 0 ||
            mount("tmpfs", tree.path("measured/memory").c_str(), "tmpfs", 0, "size=4m") != 0)
            return "mount: " + std::string(strerror(errno));
        const int fd = open(tree.path("measured/memory/file").c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0 || write(fd, std::string(100000, 'x').data(), 100000) != 100000) return "tmpfs write failed";
        close(fd);
        corvand_measurement m{};
        const int result = run(tree.path("measured"), m);
        return std::to_string(result) + " " + describe(m);
    });
    if (!answer) GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(*answer, "0 " + describe(expected));
}

TEST_P(Measure, FoldersThatCannotBeOpenedAreCountedUnreadable) {
    TempTree tree;
    // An unprivileged user must pass through the root and measured to reach the entries, so both
    // are opened to others; locked stays at 0700, for its owner alone.
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    tree.file("measured/open", 4096);
    tree.file("measured/locked/hidden", 4096);
    tree.file("measured/locked/deeper/hidden", 4096);
    ASSERT_EQ(chmod(tree.path("measured").c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.path("measured/locked").c_str(), 0700), 0);
    const auto answer = filewalk_testing::asNobody([&]() -> std::string {
        corvand_measurement m{};
        const int result = run(tree.path("measured"), m);
        return std::to_string(result) + " " + describe(m);
    });
    if (!answer) GTEST_SKIP() << "privileges cannot be dropped here";
    const int64_t open = bytesOf(tree.path("measured/open"));
    // locked is one unreadable entry whatever it holds: its two files and its subfolder add
    // nothing more.
    EXPECT_EQ(*answer, "0 " + describe({open, open, 1, 1}));
}

// Runs each parameterized test once per function, which holds both walks to the same expected
// numbers.
INSTANTIATE_TEST_SUITE_P(Both, Measure,
                         ::testing::Values(Variant{"fast", corvand_measure_fast_hooked},
                                           Variant{"plain", corvand_measure_hooked}),
                         [](const ::testing::TestParamInfo<Variant>& param) { return std::string(param.param.name); });

TEST(MeasurePublic, FastAndPlainAgreeWithoutHooks) {
    TempTree tree;
    tree.file("t/a", 1000);
    tree.file("t/b/c", 9000);
    tree.hardLink("t/a", "t/b/a2");
    corvand_measurement fast{}, plain{};
    ASSERT_EQ(corvand_measure_fast(tree.path("t").c_str(), nullptr, nullptr, &fast), 0);
    ASSERT_EQ(corvand_measure(tree.path("t").c_str(), nullptr, nullptr, &plain), 0);
    EXPECT_EQ(describe(fast), describe(plain));
    EXPECT_EQ(fast.files, 3);
}

} // namespace
