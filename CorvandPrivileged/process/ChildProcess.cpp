/*
 * Starts a program with fork and execve and reports how it ended. A close-on-exec pipe tells a
 * failed start from a program that ran: a successful exec closes it, so the parent reads end of
 * file, while a failed one sends its errno through it. The parent then alternates between draining
 * output and checking for the exit until the deadline, kills the group, and collects what is left
 * in the output pipe.
 */
#include "process/ChildProcess.h"

#include <cerrno>
#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvand {

namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    // Marks the descriptor as closed, so closing it again does nothing and take() knows there is
    // nothing left to read.
    fd = -1;
}

} // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
    ChildOutcome outcome;
    if (argv.empty() || argv[0].empty() || argv[0][0] != '/') {
        outcome.status = EINVAL;
        return outcome;
    }
    // Everything the child needs is prepared before fork: between fork and exec only async-signal-safe calls.
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char locale[] = "LC_ALL=C";
    char* environment[] = {path, locale, nullptr};

    int output[2] = {-1, -1}, report[2] = {-1, -1};
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null < 0 || pipe2(report, O_CLOEXEC) != 0 || (options.captureOutput && pipe2(output, O_CLOEXEC) != 0)) {
        // Saved before the closes below, which may change errno.
        outcome.status = errno;
        int fds[] = {null, report[0], report[1], output[0], output[1]};
        for (int& fd : fds) closeIfOpen(fd);
        return outcome;
    }
    const pid_t child = fork();
    if (child == 0) {
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask survives exec, so without this the tool would inherit the calling
        // thread's.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        dup2(null, STDIN_FILENO);
        dup2(options.captureOutput ? output[1] : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(args[0], args.data(), environment);
        const int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    const int forkError = errno;
    close(null);
    // While the parent held this end open, the read below would not see end of file after a
    // successful exec.
    close(report[1]);
    closeIfOpen(output[1]);
    if (child < 0) {
        outcome.status = forkError;
        close(report[0]);
        closeIfOpen(output[0]);
        return outcome;
    }
    setpgid(child, child); // also from here, so the group exists before any kill below

    int execError = 0;
    ssize_t got;
    while ((got = read(report[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
    }
    close(report[0]);

    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    // Reads what the child wrote; false once the pipe is closed or nothing came within `wait` ms.
    const auto take = [&](int wait) {
        if (output[0] < 0) return false;
        pollfd fd{.fd = output[0], .events = POLLIN};
        if (poll(&fd, 1, wait) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(output[0], buffer, sizeof buffer);
        if (n <= 0) {
            closeIfOpen(output[0]);
            return false;
        }
        // With a limit of 10 and 4 bytes held, 6 more fit; at the limit room is 0 and the data is
        // dropped. Reading goes on regardless, so the child does not block on a full pipe.
        const size_t room = options.outputLimit - std::min(options.outputLimit, outcome.output.size());
        outcome.output.append(buffer, std::min(static_cast<size_t>(n), room));
        return true;
    };
    int status = 0;
    bool exited = false;
    while (!exited && std::chrono::steady_clock::now() < deadline) {
        if (output[0] >= 0)
            take(20);
        else
            usleep(20'000);
        exited = waitpid(child, &status, WNOHANG) == child;
    }
    // Has to come before the final drain: a surviving grandchild could hold the pipe open and keep
    // writing.
    kill(-child, SIGKILL); // whatever the tool left behind in its group goes with it
    if (!exited) {
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        closeIfOpen(output[0]);
        outcome.kind = ChildOutcome::Kind::timedOut;
        return outcome;
    }
    while (take(50)) {
    }
    closeIfOpen(output[0]);
    // The child also exited with 127 here, but that is not the tool's status, so kind stays
    // notStarted.
    if (got == static_cast<ssize_t>(sizeof execError)) {
        outcome.status = execError;
        return outcome;
    }
    if (WIFEXITED(status)) {
        outcome.kind = ChildOutcome::Kind::exited;
        outcome.status = WEXITSTATUS(status);
    } else {
        outcome.kind = ChildOutcome::Kind::signalled;
        outcome.status = WTERMSIG(status);
    }
    return outcome;
}

} // namespace corvand
