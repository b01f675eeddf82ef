#pragma once
// A file system that never answers, for the application's tests: the common one (common/testing/DeadMount.h), with
// the names these tests use, and a way to tell that a call into it has begun.

#include <filesystem>
#include <fstream>
#include <string>

#include "common/testing/DeadMount.h"

namespace vellumin::testing {

using corvand::testing::deadMountOptions;

inline bool insideOwnMountNamespace() { return corvand::testing::insideOwnNamespace(); }

// Whether this process may make a mount namespace and FUSE mounts (root, /dev/fuse).
inline bool mayMountFuse() { return geteuid() == 0 && access("/dev/fuse", R_OK | W_OK) == 0; }

// Runs the current test again in a child with a mount namespace of its own (see corvand::testing); `hang` is the
// failure said when the guard ends the child.
inline void runTestInOwnMountNamespace(const char* hang, std::chrono::seconds guard = std::chrono::seconds(240)) {
    corvand::testing::runInOwnMountNamespace(corvand::testing::OwnMounts::fuse, guard, hang);
}

// Mounts at `path` a FUSE file system of type `type` whose daemon never answers (corvand::testing::mountDead).
inline void mountDeadFuse(const std::filesystem::path& path, const std::string& type, int& device) {
    corvand::testing::mountDead(path, type, device);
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
