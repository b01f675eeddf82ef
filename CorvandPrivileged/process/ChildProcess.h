#pragma once
// Running a system tool from the root helper: an argument vector (never a shell), a fixed environment, its own
// process group, a hard time limit after which the whole group is killed.

#include <chrono>
#include <string>
#include <vector>

namespace corvand {

struct ChildOutcome {
    enum class Kind { exited, signalled, timedOut, notStarted };
    Kind kind = Kind::notStarted;
    int status = 0;     // exit status (exited), signal number (signalled), errno (notStarted)
    std::string output; // standard output, when asked for, up to the output limit
};

struct ChildOptions {
    std::chrono::milliseconds limit{10'000}; // the child and everything it started are killed after this
    bool captureOutput = false;              // otherwise standard output goes to /dev/null
    size_t outputLimit = 1 << 20;            // bytes of output kept; the rest is read and dropped
};

// Runs argv[0] (an absolute path) with `argv`, standard input and error on /dev/null and the environment
// PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C. Waits for the child, polling every 20 ms, until it exits or the limit
// passes; then SIGKILLs its process group and reaps it. Never throws for the child's sake; any thread.
ChildOutcome runChild(const std::vector<std::string>& argv, const ChildOptions& options);

} // namespace corvand
