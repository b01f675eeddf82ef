// The window's thread and a file system that does not answer: a scan root below it (in a scan link and a recent
// location), a network share that stopped answering, a kept duplicate on it and an item staged from it. Each store
// call must return with the program's refusal, and a scan of a local folder afterwards must finish.
//
// A dead mount is a real FUSE mount whose daemon never answers. The test runs again, as a child process, in a mount
// namespace of its own (so its mounts vanish with it); the parent only guards against a hang and ends the child when
// the store stays blocked.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <QMessageBox>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "viewmodel/tests/StoreFixture.h"

using namespace vellumin;
using namespace vellumin::testing;
namespace fs = std::filesystem;

namespace {

constexpr const char* kInsideVariable = "VELLUMIN_TEST_OWN_MOUNTS";

bool insideOwnNamespace() { return std::getenv(kInsideVariable) != nullptr; }

// Runs the current test again in a child with a mount namespace of its own and waits for it, at most a generous
// guard; a child still running then is held by a dead mount, and is ended. Skips where no namespace or FUSE mount
// can be made (not root, no /dev/fuse).
void runInOwnMountNamespace() {
    if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "mounting FUSE needs root and /dev/fuse";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        setenv(kInsideVariable, "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(78);
    }
    int status = 0;
    bool ended = false;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!ended && std::chrono::steady_clock::now() < guard) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(child, SIGKILL); // a call into the dead mount waits killably
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the store's thread stayed blocked on a file system that does not answer";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its mount namespace";
}

// Mounts at `path` (made when missing) a FUSE file system of type `type` whose daemon never answers: every request
// into it waits until `device`, the connection's end kept open and unread, is closed. Only inside the test's own
// namespace.
void mountDead(const fs::path& path, const std::string& type, int& device) {
    fs::create_directories(path);
    device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0);
    const std::string options = "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
    ASSERT_EQ(mount("dead", path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()), 0) << errno;
}

void writeBytes(const fs::path& path, size_t size, char fill) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

class DeadMountTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        fs::create_directories(folder / "home");
    }
    void TearDown() override {
        // Closing a connection's end fails every call still waiting in it, so the threads left there end and the
        // process can end; then the mounts go.
        for (const int device : devices_) close(device);
        for (const fs::path& point : mounted_) umount2(point.c_str(), MNT_DETACH);
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    void mountDeadAt(const fs::path& path, const std::string& type = "fuse.dead") {
        int device = -1;
        mountDead(path, type, device);
        if (device >= 0) devices_.push_back(device);
        mounted_.push_back(path);
    }
    // A local folder scanned afterwards is scanned to the end: nothing holds the scan worker.
    void expectLocalScanFinishes(AppStore& s) {
        const std::string local = makeTree("local");
        s.scanRoot(local);
        ASSERT_TRUE(waitForScan());
        ASSERT_TRUE(*s.scan);
        EXPECT_EQ((*s.scan)->root->path(), local);
    }

    std::vector<int> devices_;
    std::vector<fs::path> mounted_;
};

} // namespace

// A root below a mount that does not answer, in a scan link and as a recent location: resolving the root must not
// hold the window; the volume listed there names the refusal.
TEST_F(DeadMountTest, ARootBelowADeadMountIsRefusedByItsVolumeName) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    const fs::path dead = folder / "drive" / "Backup";
    mountDeadAt(dead);
    const std::string below = (dead / "sub").string();
    AppStore& s = makeStore(R"({"recents": [")" + below + R"("]})");
    volumeList = {VolumeInfo{dead.string(), "Backup", 1'000'000, 500'000, 500'000, 0, false, true, ""}};
    s.refreshVolumes();
    const std::string refusal =
        "“Backup” isn’t responding, so it can’t be scanned. Check the drive or reconnect it, then try again.";

    s.openExternal("vellumin://scan?path=" + below);
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, refusal);
    EXPECT_FALSE(*s.scanning);

    s.banner.set(std::nullopt);
    ASSERT_FALSE(s.recents->empty());
    EXPECT_EQ(s.recents->front(), below);
    s.scanRoot(s.recents->front());
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, refusal);
    expectLocalScanFinishes(s);
}

// A network share is never in the volume list, so only the root probe learns it does not answer: a probe out of time
// refuses the scan with the share's mount point as its name, and the one scan worker stays free.
TEST_F(DeadMountTest, ANetworkShareThatDoesNotAnswerIsRefusedAndLeavesTheScanWorkerFree) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    for (const char* type : {"fuse.sshfs", "fuse.dead"}) {
        SCOPED_TRACE(type);
        const fs::path share = folder / (std::string("share-") + (type + 5));
        mountDeadAt(share, type);
        for (const fs::path& root : {share, share / "projects"}) {
            s.banner.set(std::nullopt);
            s.scanRoot(root.string());
            ASSERT_TRUE(*s.banner);
            EXPECT_EQ(**s.banner, "“" + share.filename().string() + "” isn’t responding, so it can’t be scanned. "
                                  "Check the drive or reconnect it, then try again.");
            EXPECT_FALSE(*s.scanning);
        }
    }
    expectLocalScanFinishes(s);
}

// A kept duplicate on a mount that stopped answering: the check made when Duplicates is shown or the program comes to
// the front returns, keeps the keeper (it is not known to be gone), and a second check does not wait again.
TEST_F(DeadMountTest, AKeeperOnADeadMountNeitherHoldsTheWindowNorIsForgotten) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    const fs::path root = folder / "tree";
    writeBytes(root / "kept/report.pdf", 1'000'000, 'r');
    writeBytes(root / "other/report.pdf", 1'000'000, 'r');
    s.scanRoot(root.string());
    ASSERT_TRUE(waitForScan());
    s.startDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !*s.duplicateBusy; }));
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    const std::string id = s.duplicateGroups->front().id;
    s.setKeeper((root / "kept/report.pdf").string(), s.duplicateGroups->front());
    mountDeadAt(root / "kept");

    s.banner.set(std::nullopt);
    s.forgetVanishedKeepers();
    s.forgetVanishedKeepers();
    EXPECT_FALSE(*s.banner);
    ASSERT_EQ(s.duplicateGroups->size(), 1u);
    EXPECT_EQ(s.keepers->at(id), (root / "kept/report.pdf").string());
    expectLocalScanFinishes(s);
}

// Staging an item on a mount that does not answer: the batch is refused whole as not responding and nothing of it is
// staged; an item elsewhere is staged as before.
TEST_F(DeadMountTest, StagingAnItemOnADeadMountRefusesTheBatch) {
    if (!insideOwnNamespace()) return runInOwnMountNamespace();
    AppStore& s = makeStore();
    const fs::path dead = folder / "dead";
    mountDeadAt(dead);
    writeBytes(folder / "local/a.bin", 1000, 'a');
    s.stagePaths({{(folder / "local/a.bin").string(), 1000}, {(dead / "b.bin").string(), 1000}}, false, "Test");
    ASSERT_TRUE(*s.banner);
    EXPECT_EQ(**s.banner, "2 items can’t be added. Their drive isn’t responding. Check the drive or reconnect it, "
                          "then try again.");
    EXPECT_TRUE(s.queue->empty());

    s.stagePaths({{(dead / "b.bin").string(), 1000}}, false, "Test");
    EXPECT_EQ(**s.banner, "b.bin can’t be added. Its drive isn’t responding. Check the drive or reconnect it, then try "
                          "again.");
    s.stagePaths({{(folder / "local/a.bin").string(), 1000}}, false, "Test");
    ASSERT_EQ(s.queue->size(), 1u);
    EXPECT_EQ(s.queue->front().path, (folder / "local/a.bin").string());
    expectLocalScanFinishes(s);
}
