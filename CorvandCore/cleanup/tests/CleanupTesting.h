#pragma once
// Shared pieces of the cleanup tests: files, stamps, a context over a temporary home, and a child process that may
// drop privileges or enter a private mount namespace.

#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cleanup/CleanupContext.h"
#include "common/FileStamp.h"
#include "common/StorageError.h"
#include "scan/MountTable.h"

namespace corvand::testing {

inline void put(const std::string& path, const std::string& bytes = "x") {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline FileStamp stampOf(const std::string& path) {
    const auto stamp = FileStamp::read(path);
    if (!stamp)
        throw std::runtime_error("no stamp: " + path);
    return *stamp;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The message of the StorageError `action` throws, or "" when it throws nothing.
inline std::string storageErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const StorageError& error) {
        return error.message();
    }
    return {};
}

// A context whose home is `home` with its Trash in home/.local/share/Trash, the real user id and the real mounts.
inline CleanupContext contextFor(const std::string& home) {
    CleanupContext context;
    context.home = home;
    context.homeTrash = home + "/.local/share/Trash";
    context.uid = static_cast<uint32_t>(geteuid());
    context.mounts = std::make_shared<const MountTable>(MountTable::read());
    context.now = [] { return int64_t{1'800'000'000}; };
    return context;
}

// Runs `body` in a forked child and returns its exit status (body's result, or 125 when it died).
inline int inChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// Drops to nobody (65534) when running as root; true when the process now runs unprivileged.
inline bool dropPrivileges() {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
        return false;
    return geteuid() != 0;
}

} // namespace corvand::testing
