// One folder of the home reached through a second mount of the home (a bind mount) and through the home itself: the
// queue knows it by its identity, so a second spelling of a queued item, or of an item inside a queued folder, is
// dropped quietly and counted once. Each case runs again as a child process in a mount namespace of its own, where
// the bind mount is made, so the mount vanishes with it.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/Format.h"
#include "common/testing/DeadMount.h"
#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

using corvand::testing::insideOwnNamespace;

void runInOwnMountNamespace() { corvand::testing::runInOwnMountNamespace(corvand::testing::OwnMounts::bind); }

class SecondMountQueueTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "home/.local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "home/.config").c_str(), 1);
        fs::create_directories(folder / "home/Projects/app/src");
        fs::create_directories(folder / "again");
        std::ofstream(folder / "home/Projects/app/src/main.c") << std::string(12'000, 'x');
    }
    void TearDown() override {
        umount2((folder / "again").c_str(), MNT_DETACH);
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
};

} // namespace

// Each case stages its batches in order, each path under "home" or "again" (the second mount); the queue then holds
// one item, the first spelling of the outermost folder, counted once.
TEST_F(SecondMountQueueTest, ASecondSpellingOfAQueuedItemIsDroppedQuietly) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    ASSERT_EQ(mount((folder / "home").c_str(), (folder / "again").c_str(), nullptr, MS_BIND, nullptr), 0) << errno;
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> batches;
        std::string queued;
    };
    const std::vector<Case> cases = {
        {"the folder through the second mount, then through the home",
         {{"again/Projects/app"}, {"home/Projects/app"}},
         "again/Projects/app"},
        {"the folder through the home, then through the second mount",
         {{"home/Projects/app"}, {"again/Projects/app"}},
         "home/Projects/app"},
        {"both spellings in one batch", {{"home/Projects/app", "again/Projects/app"}}, "home/Projects/app"},
        {"a file inside the queued folder, through the other mount",
         {{"again/Projects/app"}, {"home/Projects/app/src/main.c"}},
         "again/Projects/app"},
        {"the folder through the other mount takes in a queued file",
         {{"home/Projects/app/src/main.c"}, {"again/Projects/app"}},
         "again/Projects/app"},
        {"a folder inside, through the other mount, in one batch",
         {{"again/Projects/app/src", "home/Projects/app"}},
         "home/Projects/app"},
    };
    AppStore& s = makeStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.queue.set({});
        for (const auto& batch : c.batches) {
            std::vector<std::pair<std::string, int64_t>> items;
            for (const std::string& path : batch) items.emplace_back((folder / path).string(), 12'288);
            s.stagePaths(items, false, "test");
        }
        ASSERT_EQ(s.queue->size(), 1u);
        EXPECT_EQ((*s.queue)[0].path, (folder / c.queued).string());
        EXPECT_EQ(s.queueBytes(), 12'288);
    }
    // The second spelling of an item already queued says nothing: no "added" notice for what was dropped.
    s.queue.set({});
    s.stagePaths({{(folder / "home/Projects/app").string(), 12'288}}, false, "test");
    s.banner.set(std::nullopt);
    s.stagePaths({{(folder / "again/Projects/app").string(), 12'288}}, false, "test");
    EXPECT_FALSE(s.banner->has_value()) << **s.banner;
}
