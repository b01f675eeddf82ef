#pragma once
// Real mounts for the store's tests: a FUSE mount whose daemon never answers (a share whose server went away) and one
// whose daemon answers every request after a delay and can stop answering and answer again (a share over a network
// the laptop leaves), each made in a mount namespace of the test's own, in a child process (so its mounts vanish with
// it); the parent only guards against a hang and ends the child when it stays blocked.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <QMessageBox>

#include "common/testing/DeadMount.h"
#include "common/testing/SlowShare.h"
#include "viewmodel/tests/StoreFixture.h"

namespace vellumin::testing {

// The namespace and the never-answering mount are the common testing ones.
using corvand::testing::insideOwnNamespace;
using corvand::testing::mountDead;
using corvand::testing::runInOwnMountNamespace;

using corvand::testing::SlowShare;

// A store's test whose account (its data and configuration homes, its home folder) lies in the test's folder, with
// mounts that never answer, made with `dead_` and gone with the test.
class DeadMountStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);
        std::filesystem::create_directories(folder / "home");
    }
    // Answers every alert with its first button (Clean, Move to Trash).
    void confirmAlerts() {
        alertPresenter = [](QMessageBox* alert, std::function<void(int)> done) {
            delete alert;
            done(DialogResponse::firstButton);
        };
    }
    void TearDown() override {
        // Closing a connection's end fails every call still waiting in it, so the threads left there end and the
        // process can end; then the mounts go.
        dead_.release();
        StoreTest::TearDown();
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }

    corvand::testing::DeadMounts dead_;
};

} // namespace vellumin::testing
