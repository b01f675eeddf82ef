/*
 * Runs the helper as a child process on a private bus, over a folder tree built afresh for each
 * test. SetUp makes the tree, the bus and a clock file; a test then plants files, calls `start`
 * and talks to the helper through `client`. The clock and the log are files shared with the child,
 * so a test moves time by writing one and checks behaviour by reading the other. `start` must come
 * before `client` or `remove` is used, since SetUp leaves the client empty.
 */
#pragma once
// The helper's service as a process on a private bus of the test's own, with its catalog in a temporary folder.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "PrivateBus.h"
#include "common/testing/TempFolder.h"
#include "protocol/HelperInput.h"
#include "protocol/WireRecords.h"

namespace corvand::testing {

using namespace std::chrono_literals;

// For example, {2, 500000000} gives 2.5. For present-day times a double resolves about a quarter
// of a microsecond, so single nanoseconds are lost.
inline double seconds(const timespec& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9; }

class HelperService : public ::testing::Test {
public:
    static constexpr const char* kName = "com.ferolt.corvand.helper.test";

protected:
    void SetUp() override {
        chmod(temp.root().c_str(), 0755);
        for (const char* folder : {"root", "root/cache", "root/crash", "root/coredump", "root/log", "root/system",
                                   "root/autostart", "root/dpkg"})
            mkdir(temp.path(folder).c_str(), 0755);
        bus = std::make_unique<PrivateBus>(temp.root());
        if (bus->address().empty()) GTEST_SKIP() << "dbus-daemon cannot run here";
        writeClock(0);
    }

    // Starts the helper with `extra` options and a client, as `as` when given; false when it did not come up.
    bool start(std::vector<std::string> extra = {}, std::optional<Unprivileged> as = std::nullopt) {
        std::vector<std::string> argv{VELLUMIN_TEST_HELPER, "--service", kName, "--address", bus->address(), "--root",
                                      root, "--clock-file", temp.path("clock")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        // The new process is started before the assignment destroys an earlier one. A test that
        // starts the helper twice must call `helper.reset()` in between, or both would compete for
        // the same bus name.
        helper = std::make_unique<Process>(argv, temp.path("helper.log"), as);
        client = std::make_unique<BusClient>(bus->address());
        return client->connected() && client->waitForName(kName, 10s);
    }

    std::string file(const std::string& relative, size_t bytes = 10000, mode_t mode = 0644) const {
        const std::string path = root + "/" + relative;
        std::ofstream(path) << std::string(bytes, 'x');
        chmod(path.c_str(), mode);
        return path;
    }

    // Describes the file as it is now, so call it after the last change to the file. lstat keeps a
    // symbolic link from being followed, and a missing path gives zeros.
    PrivilegedRequest request(const std::string& path) const {
        struct stat st {};
        lstat(path.c_str(), &st);
        return {.path = path, .device = st.st_dev, .inode = st.st_ino, .size = st.st_size,
                .modified = seconds(st.st_mtim), .changed = seconds(st.st_ctim)};
    }

    // A snapper that lists one snapshot of 2026-12-15 08:12:52 and runs `onDelete` to delete it.
    std::string snapper(const std::string& onDelete) const {
        const std::string path = temp.path("snapper");
        std::ofstream(path) << "#!/bin/sh\nif [ \"$4\" = list ]; then echo number,date; echo 7,2026-12-15 08:12:52; "
                               "exit 0; fi\ntouch "
                            << temp.path("snapper-started") << "\n" << onDelete << "\n";
        chmod(path.c_str(), 0755);
        return path;
    }

    void writeClock(long long milliseconds) const {
        // The rename swaps in the finished file in one step, so a helper reading the clock cannot
        // see a half-written number.
        std::ofstream(temp.path("clock") + ".new") << milliseconds;
        rename((temp.path("clock") + ".new").c_str(), temp.path("clock").c_str());
    }

    std::string log() const {
        std::ifstream in(temp.path("helper.log"));
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::string remove(const std::string& path) {
        return client->call(kName, "RemoveSystemJunk", "s", encode(std::vector{request(path)}));
    }

    // The order of these members matters: `root` is computed from `temp`, and destruction runs
    // backwards, so the client closes first, then the helper and the bus are killed, and the
    // folder they use goes last.
    TempFolder temp{"helper"};
    std::string root = temp.path("root");
    std::unique_ptr<PrivateBus> bus;
    std::unique_ptr<Process> helper;
    std::unique_ptr<BusClient> client;
};

} // namespace corvand::testing
