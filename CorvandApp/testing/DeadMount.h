#pragma once
// A file system that never answers, for tests: a real FUSE mount whose daemon never reads its requests, made inside a
// mount namespace of the test's own (so it vanishes with the test's process). A test that needs one calls
// runInOwnMountNamespace() first: outside the namespace it runs the same test again as a child in a namespace of its
// own, guards it against a hang and reports its outcome; inside, it returns false and the test goes on.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vellumin::testing {

inline constexpr const char* kOwnMountsVariable = "VELLUMIN_TEST_OWN_MOUNTS";

inline bool insideOwnMountNamespace() { return std::getenv(kOwnMountsVariable) != nullptr; }

// Whether this process may make a mount namespace and FUSE mounts (root, /dev/fuse).
inline bool mayMountFuse() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

// Runs the current test again in a child with a mount namespace of its own and waits for it, at most `guard`; a child
// still running then is held by a dead mount, and is ended (a call into the dead mount waits killably). Skips where
// no namespace or FUSE mount can be made. `hang` is the failure said when the guard ends the child.
inline void runTestInOwnMountNamespace(const char* hang, std::chrono::seconds guard = std::chrono::seconds(120)) {
    if (!mayMountFuse()) GTEST_SKIP() << "mounting FUSE needs root and /dev/fuse";
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        setenv(kOwnMountsVariable, "1", 1);
        execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(78);
    }
    int status = 0;
    bool ended = false;
    const auto until = std::chrono::steady_clock::now() + guard;
    while (!ended && std::chrono::steady_clock::now() < until) {
        if (waitpid(child, &status, WNOHANG) == child) ended = true;
        else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << hang;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in its mount namespace";
}

// The options that mount a FUSE file system served by the connection `device` (an open /dev/fuse).
inline std::string deadMountOptions(int device) {
    return "fd=" + std::to_string(device) + ",rootmode=40000,user_id=0,group_id=0";
}

// Mounts at `path` (made when missing) a FUSE file system of type `type` whose daemon never answers: every request
// into it waits until `device`, the connection's end kept open and unread, is closed. Only inside a namespace of the
// test's own.
inline void mountDeadFuse(const std::filesystem::path& path, const std::string& type, int& device) {
    std::filesystem::create_directories(path);
    device = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    ASSERT_GE(device, 0);
    ASSERT_EQ(mount("dead", path.c_str(), type.c_str(), MS_NOSUID | MS_NODEV, deadMountOptions(device).c_str()), 0)
        << errno;
}

// How many threads of this process wait in the kernel for a FUSE file system (their wait channel names it), so a
// test knows a call into a dead mount has begun.
inline int threadsWaitingOnFuse() {
    int waiting = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::string channel;
        std::ifstream(task.path() / "wchan") >> channel;
        if (channel.find("fuse") != std::string::npos || channel.find("request_wait_answer") != std::string::npos)
            ++waiting;
    }
    return waiting;
}

} // namespace vellumin::testing
