// large <folder> [--minimum BYTES]: one large-file scan of a warm tree, timed, beside `find <folder> -type f -size
// +<minimum - 1>c` on the same tree, and whether both list the same files. find tests the apparent size and this scan
// the allocated size, so sparse files and files whose last block is partly used can differ near the minimum; the
// line says how many paths each found that the other did not.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "largefiles/LargeFileScanner.h"

extern char** environ;

namespace vellumin::bench {

namespace {

// The paths find prints, and its wall-clock seconds (negative when it could not run).
double runFind(const std::string& folder, int64_t minimum, std::set<std::string>& paths) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string size = "+" + std::to_string(minimum - 1) + "c";
    const char* argv[] = {"find", folder.c_str(), "-type", "f", "-size", size.c_str(), nullptr};
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, "find", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    char buffer[65536];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    if (spawned != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (size_t from = 0, end; (end = output.find('\n', from)) != std::string::npos; from = end + 1)
        paths.insert(output.substr(from, end - from));
    return seconds;
}

} // namespace

int large(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench large <folder> [--minimum BYTES]\n");
        return 2;
    }
    const std::string folder = args[0];
    const int64_t minimum = std::stoll(std::string(option(args, "--minimum", "1000000")));
    std::set<std::string> found;
    const double findSeconds = runFind(folder, minimum, found); // also warms the tree
    corvand::ScanControl control;
    const auto start = std::chrono::steady_clock::now();
    const auto report = corvand::LargeFileScanner::scan(folder, minimum, std::vector<std::string>{}, control, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int64_t bytes = 0;
    std::set<std::string> listed;
    for (const auto& file : report.files) {
        bytes += file.reclaimable;
        if (!file.isPackage) listed.insert(file.path);
    }
    int64_t onlyFind = 0, onlyScan = 0;
    for (const auto& path : found) onlyFind += listed.count(path) ? 0 : 1;
    for (const auto& path : listed) onlyScan += found.count(path) ? 0 : 1;
    std::printf("{\"seconds\":%.6f,\"files\":%zu,\"bytes\":%lld,\"find_seconds\":%.6f,\"find_files\":%zu,"
                "\"only_find\":%lld,\"only_scan\":%lld,\"folders\":%lld,\"examined\":%lld}\n",
                seconds, report.files.size(), static_cast<long long>(bytes), findSeconds, found.size(),
                static_cast<long long>(onlyFind), static_cast<long long>(onlyScan),
                static_cast<long long>(report.folders), static_cast<long long>(report.examined));
    return 0;
}

} // namespace vellumin::bench
