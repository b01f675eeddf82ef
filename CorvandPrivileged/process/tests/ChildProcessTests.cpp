/*
 * Runs real tools through runChild and checks the outcome, the fixed environment and what becomes
 * of processes the tool leaves behind. The time bounds are generous, and serve to show that no
 * sleep of 100 seconds was waited out.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/testing/TempFolder.h"
#include "process/ChildProcess.h"

namespace corvand {
namespace {

using Kind = ChildOutcome::Kind;
using namespace std::chrono_literals;

TEST(ChildProcess, ExitStatusAndOutput) {
    auto outcome = runChild({"/bin/sh", "-c", "echo one; echo two; exit 3"}, {.captureOutput = true});
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.output, "one\ntwo\n");
    // HOME expands to nothing because the child gets just PATH and LC_ALL, hence the space before
    // the newline.
    outcome = runChild({"/bin/sh", "-c", "echo \"$PATH $LC_ALL $HOME\""}, {.captureOutput = true});
    EXPECT_EQ(outcome.output, "/usr/sbin:/usr/bin:/sbin:/bin C \n");
    outcome = runChild({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, {.captureOutput = true, .outputLimit = 10});
    EXPECT_EQ(outcome.output.size(), 10u);
    // Status 0 shows that head could write all 100000 bytes although 10 were kept.
    EXPECT_EQ(outcome.status, 0);
}

TEST(ChildProcess, ArgumentsAreNeverInterpretedByAShell) {
    testing::TempFolder temp("child");
    const std::string marker = temp.path("marker");
    const auto outcome = runChild({"/bin/echo", "; touch " + marker}, {.captureOutput = true});
    EXPECT_EQ(outcome.output, "; touch " + marker + "\n");
    EXPECT_EQ(access(marker.c_str(), F_OK), -1);
}

TEST(ChildProcess, NotStarted) {
    EXPECT_EQ(runChild({"/nonexistent/tool"}, {}).kind, Kind::notStarted);
    // This errno comes from execve in the child; the relative path below is turned down before any
    // fork.
    EXPECT_EQ(runChild({"/nonexistent/tool"}, {}).status, ENOENT);
    EXPECT_EQ(runChild({"relative"}, {}).status, EINVAL);
}

// A tool that hangs, and a grandchild it left holding the output pipe, are both killed at the limit.
TEST(ChildProcess, HangIsKilledWithItsGroup) {
    testing::TempFolder temp("child");
    const std::string pidFile = temp.path("pid");
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = runChild({"/bin/sh", "-c", "sleep 100 & echo $! > " + pidFile + "; wait"},
                                  {.limit = 300ms, .captureOutput = true});
    EXPECT_EQ(outcome.kind, Kind::timedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    std::ifstream in(pidFile);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    usleep(100'000);
    // Gone, or a zombie waiting for its new parent to reap it: either way no longer running.
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string pid, comm, state;
    // If the entry in /proc is already gone, the extraction fails and the test passes.
    if (stat >> pid >> comm >> state) {
        EXPECT_EQ(state, "Z");
    }
}

// The shell exits at once while its sleep still holds the output pipe, so waiting for end of file
// alone would take far too long.
TEST(ChildProcess, ExitedChildWithABackgroundGrandchildReturnsPromptly) {
    const auto started = std::chrono::steady_clock::now();
    const auto outcome = runChild({"/bin/sh", "-c", "sleep 100 & echo done"}, {.limit = 5s, .captureOutput = true});
    EXPECT_EQ(outcome.kind, Kind::exited);
    EXPECT_EQ(outcome.output, "done\n");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
}

} // namespace
} // namespace corvand
