// HelperMutationGate: refusal without waiting inside one process and across processes, a busy flag that never
// refuses anybody, and lock files that must not be trusted.

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/testing/TempFolder.h"

#include "gate/HelperMutationGate.h"

using corvand::HelperMutationGate;

using corvand::testing::TempFolder;

namespace {

TEST(HelperMutationGate, OneRunAtATimeAndNobodyWaits) {
    TempFolder temp("gate");
    // The first pass exercises the in-process flag alone, the second adds the lock file.
    for (const bool withFile : {false, true}) {
        HelperMutationGate gate(withFile ? std::optional<std::string>(temp.path("gate.lock")) : std::nullopt);
        std::promise<void> entered, leave;
        auto first = std::async(std::launch::async, [&] {
            return gate.run([&] {
                // Signalling from inside the body proves the gate is held before the main thread
                // asks, without relying on sleeps.
                entered.set_value();
                leave.get_future().wait();
                return 42;
            });
        });
        entered.get_future().wait();
        EXPECT_TRUE(gate.isBusy());
        bool secondRan = false;
        // The first body ends only after leave is set below, so a gate that waited here would hang
        // the test instead of returning false.
        EXPECT_FALSE(gate.run([&] { secondRan = true; }));
        EXPECT_FALSE(secondRan);
        leave.set_value();
        EXPECT_EQ(first.get(), std::optional<int>(42));
        EXPECT_FALSE(gate.isBusy());

        // A run from inside a running body is refused too; the gate is free again afterwards.
        const auto outer = gate.run([&] { return gate.run([] { return 1; }); });
        // The result is an optional inside an optional: the outer one is filled because its body
        // ran, and the inner one is empty because the nested run was refused.
        ASSERT_TRUE(outer.has_value());
        EXPECT_FALSE(outer->has_value());
        EXPECT_EQ(gate.run([] { return std::string("again"); }), std::optional<std::string>("again"));
    }
    // The lock file outlives the gate that created it, and lstat would show a link as a link
    // instead of following it.
    struct stat s {};
    ASSERT_EQ(lstat(temp.path("gate.lock").c_str(), &s), 0);
    EXPECT_TRUE(S_ISREG(s.st_mode));
    EXPECT_EQ(s.st_mode & 0777, 0600u);
}

TEST(HelperMutationGate, AskingWhetherItIsBusyNeverRefusesARun) {
    HelperMutationGate gate;
    std::atomic<bool> stop{false};
    const auto ask = [&] {
        while (!stop.load(std::memory_order_relaxed)) (void)gate.isBusy();
    };
    std::thread askers[] = {std::thread(ask), std::thread(ask)};
    int refused = 0;
    // No other thread runs this gate, so a single refusal among the 300000 runs could come only
    // from the two threads asking.
    for (int i = 0; i < 300000; ++i)
        if (!gate.run([] {})) ++refused;
    stop = true;
    for (auto& asker : askers) asker.join();
    EXPECT_EQ(refused, 0);
}

TEST(HelperMutationGate, AnotherProcessHoldingTheFileRefusesWithoutMakingThisGateBusy) {
    TempFolder temp("gate");
    const std::string lock = temp.path("gate.lock");
    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // After the fork each process has its own gate and its own flag, which leaves the flock as
        // the one thing they contend for.
        HelperMutationGate theirs(lock);
        const bool ran = theirs.run([&] {
            char byte = 1;
            // This byte tells the parent that the lock is held, and the read below keeps the body
            // inside the gate until the parent has made its attempt. The exit codes tell the
            // failures apart: 3 and 4 for the pipes, 2 for a refused run.
            if (write(ready[1], &byte, 1) != 1) _exit(3);
            if (read(release[0], &byte, 1) != 1) _exit(4);
        });
        _exit(ran ? 0 : 2);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    HelperMutationGate ours(lock);
    bool ran = false;
    EXPECT_FALSE(ours.run([&] { ran = true; }));
    EXPECT_FALSE(ran);
    // The refused run took this gate's flag before it tried the file, so this checks that the flag
    // was given back.
    EXPECT_FALSE(ours.isBusy());
    ASSERT_EQ(write(release[1], &byte, 1), 1);
    int status = 0;
    // Reaping the child first guarantees that its lock is gone before the parent tries again.
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ours.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

// Each bad file breaks one rule and is otherwise acceptable where possible, so a refusal points to
// that rule.
TEST(HelperMutationGate, UntrustworthyLockFilesRefuseEveryRun) {
    TempFolder temp("gate");
    const auto make = [&](const std::string& name, mode_t mode) {
        std::ofstream(temp.path(name)).flush();
        chmod(temp.path(name).c_str(), mode);
    };
    make("open-to-all", 0644);
    make("group-readable", 0640);
    make("linked", 0600);
    // The second name raises the link count to 2, although the mode and owner are right.
    ASSERT_EQ(link(temp.path("linked").c_str(), temp.path("second-link").c_str()), 0);
    // This file serves three cases: the symlink's target, the file with the wrong expected owner,
    // and the one that must work at the end. Its success there shows that the earlier refusals
    // came from the link and the owner.
    make("good", 0600);
    std::filesystem::create_symlink(temp.path("good"), temp.path("symlink"));
    std::filesystem::create_directories(temp.path("real"));
    std::filesystem::create_directory_symlink(temp.path("real"), temp.path("through"));
    // Mode 0600 passes the permission check, leaving the file type as the reason for refusal.
    ASSERT_EQ(mkfifo(temp.path("fifo").c_str(), 0600), 0);
    std::filesystem::create_directories(temp.path("folder"));

    struct Case {
        std::string path;
        std::optional<uid_t> owner;
    };
    const Case cases[] = {
        {temp.path("open-to-all"), {}},  {temp.path("group-readable"), {}}, {temp.path("linked"), {}},
        {temp.path("symlink"), {}},      {temp.path("through/gate.lock"), {}}, {temp.path("fifo"), {}},
        {temp.path("folder"), {}},       {temp.path("good"), geteuid() + 1000}, // owned by another user
    };
    for (const Case& c : cases) {
        // An empty owner means the effective user, so only the last case expects an owner that
        // differs from the file's.
        HelperMutationGate gate(c.path, c.owner);
        bool ran = false;
        EXPECT_FALSE(gate.run([&] { ran = true; })) << c.path;
        EXPECT_FALSE(ran) << c.path;
        EXPECT_FALSE(gate.isBusy()) << c.path;
    }
    // The lock file is created when missing, so its absence here shows that the linked folder was
    // refused before anything was created behind it.
    EXPECT_FALSE(std::filesystem::exists(temp.path("real/gate.lock")));
    HelperMutationGate good(temp.path("good"));
    EXPECT_TRUE(good.run([] {}));
}

} // namespace
