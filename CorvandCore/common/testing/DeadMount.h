#pragma once
// A file system that never answers, for tests: a real FUSE mount whose daemon never replies, made in a mount namespace
// of the test's own.
//
// runInOwnMountNamespace runs the current GoogleTest test again in a child process with a mount namespace of its own
// (so its mounts vanish with it) and only guards against a hang in the parent: the child is ended when it does not
// finish within a generous limit, which is the failure of a call that waited for the dead mount. Inside the child,
// insideOwnNamespace() is true and mountDead makes the mounts. Where no namespace or FUSE mount can be made (not root,
// no /dev/fuse) the test is skipped and says why.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvand::testing {

inline constexpr const char* kOwnMountsVariable = "VELLUMIN_TEST_OWN_MOUNTS";

inline bool insideOwnNamespace() { return std::getenv(kOwnMountsVariable) != nullptr; }

// What a test mounts in its namespace: a FUSE file system needs /dev/fuse as well as root, a bind mount only root.
enum class OwnMounts { fuse, bind };

// How the test ran in its own namespace.
struct OwnNamespaceRun {
    enum class Outcome { passed, failed, skipped, noNamespace, hung } outcome = Outcome::failed;
    std::string skipped; // why the child skipped the test
};

// Runs the current test again in a child with a mount namespace of its own and reports how it ended; a child still
// running after `guard` is ended and reported hung. A child that skipped its test (GTEST_SKIP) is reported skipped,
// never passed: the child writes its result where the parent reads it.
inline OwnNamespaceRun runChildInOwnMountNamespace(std::chrono::seconds guard = std::chrono::seconds(240)) {
    OwnNamespaceRun run;
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    char report[] = "/tmp/vellumin-own-mounts-XXXXXX";
    const int reportFile = mkstemp(report);
    if (reportFile < 0) return run;
    close(reportFile);
    const std::string output = std::string("--gtest_output=xml:") + report;
    const pid_t child = fork();
    if (child < 0) {
        unlink(report);
        return run;
    }
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        setenv(kOwnMountsVariable, "1", 1);
        // The child runs this one test: a share of the program's tests given to the parent must not leave it out.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), output.c_str(), static_cast<char*>(nullptr));
        _exit(78);
    }
    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!ended && std::chrono::steady_clock::now() < until) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(child, SIGKILL); // a call into the dead mount waits killably
        waitpid(child, &status, 0);
    }
    std::string xml;
    if (std::ifstream in(report); in) xml.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(report);
    if (!ended) {
        run.outcome = OwnNamespaceRun::Outcome::hung;
    } else if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        run.outcome = OwnNamespaceRun::Outcome::noNamespace;
    } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.outcome = OwnNamespaceRun::Outcome::failed;
    } else if (const size_t at = xml.find("<skipped"); at != std::string::npos) {
        run.outcome = OwnNamespaceRun::Outcome::skipped;
        if (const size_t message = xml.find("message=\"", at); message != std::string::npos) {
            const size_t from = message + 9;
            run.skipped = xml.substr(from, xml.find('"', from) - from);
            // The report writes "file:line", a newline and the message.
            if (const size_t line = run.skipped.rfind("&#x0A;"); line != std::string::npos) run.skipped.erase(0, line + 6);
        }
    } else {
        // Passed: with its report, or ended by the test itself (a test of Quit ends the process before any report).
        run.outcome = OwnNamespaceRun::Outcome::passed;
    }
    return run;
}

// `hang` is the failure said when the guard ends the child.
inline void runInOwnMountNamespace(OwnMounts mounts = OwnMounts::fuse,
                                   std::chrono::seconds guard = std::chrono::seconds(240),
                                   const char* hang = "a thread stayed blocked on a file system that does not answer") {
    if (geteuid() != 0) GTEST_SKIP() << "mounting in a namespace of the test's own needs root";
    if (mounts == OwnMounts::fuse && access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "mounting FUSE needs /dev/fuse";
    const OwnNamespaceRun run = runChildInOwnMountNamespace(guard);
    switch (run.outcome) {
    case OwnNamespaceRun::Outcome::passed:
        return;
    case OwnNamespaceRun::Outcome::skipped:
        GTEST_SKIP() << "in its mount namespace: " << run.skipped;
    case OwnNamespaceRun::Outcome::noNamespace:
        GTEST_SKIP() << "no mount namespace of its own here";
    case OwnNamespaceRun::Outcome::hung:
        FAIL() << hang;
    case OwnNamespaceRun::Outcome::failed:
        FAIL() << "the test failed in its mount namespace";
    }
}

// Mounts at `path` (made when missing) a FUSE file system of type `type` whose daemon never answers: every request
// into it waits until `device`, the connection's end kept open and unread, is closed. Only inside the test's own
// namespace.
// The options that mount a FUSE file system served by the connection `device` (an open /dev/fuse).
inline std::string deadMountOptions(int device) {
    return "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
}

inline void mountDead(const std::filesystem::path& path, const std::string& type, int& device) {
    std::filesystem::create_directories(path);
    device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0);
    const std::string options = deadMountOptions(device);
    ASSERT_EQ(mount("dead", path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, options.c_str()), 0) << errno;
}

// The dead mounts of one test, ended with it: closing a connection's end fails every call still waiting in it, so the
// threads left there end and the process can end; then the mounts go.
class DeadMounts {
public:
    DeadMounts() = default;
    DeadMounts(const DeadMounts&) = delete;
    DeadMounts& operator=(const DeadMounts&) = delete;
    ~DeadMounts() { release(); }

    void add(const std::filesystem::path& path, const std::string& type = "fuse.dead") {
        int device = -1;
        mountDead(path, type, device);
        if (device >= 0) devices_.push_back(device);
        points_.push_back(path);
    }
    // Another mount the test made (a control file system, say), detached with the rest.
    void detachAtEnd(const std::filesystem::path& point) { points_.push_back(point); }
    void release() {
        for (const int device : devices_) close(device);
        for (const auto& point : points_) umount2(point.c_str(), MNT_DETACH);
        devices_.clear();
        points_.clear();
    }

private:
    std::vector<int> devices_;
    std::vector<std::filesystem::path> points_;
};

} // namespace corvand::testing
