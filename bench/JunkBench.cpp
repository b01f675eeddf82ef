// `junk <home>`: the junk scan with that folder as the home, beside `du -s` over the same places in one call.
// `developer <folder>`: a scan of the folder, then the developer clean-up over its tree.

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "Commands.h"
#include "cleanup/CleanupContext.h"
#include "developer/DeveloperCleanup.h"
#include "junk/JunkLocations.h"
#include "junk/JunkScanner.h"
#include "scan/Scanner.h"
#include "scan/MountTable.h"

extern char** environ;

namespace vellumin::bench {

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds of one `du -s` over `paths`, output discarded; -1 when it cannot run.
double duSeconds(const std::vector<std::string>& paths) {
    if (paths.empty()) return 0;
    std::vector<char*> argv = {const_cast<char*>("du"), const_cast<char*>("-s")};
    for (const auto& path : paths) argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "du", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return since(start);
}

} // namespace

int junk(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench junk <home>\n");
        return 2;
    }
    const std::string home = args[0];
    corvand::CleanupContext context = corvand::CleanupContext::current(home);
    context.mounts = std::make_shared<const corvand::MountTable>(corvand::MountTable::read());
    corvand::JunkScanner::ScanOptions options;
    corvand::ScanControl control;
    const auto start = std::chrono::steady_clock::now();
    const corvand::JunkReport report = corvand::JunkScanner::scan(context, options, control, nullptr);
    const double seconds = since(start);

    std::vector<std::string> places;
    for (const char* relative : {".cache", ".var/app", ".local/state", ".xsession-errors.old", ".local/share/xorg",
                                 "Downloads"})
        places.push_back(home + "/" + relative);
    for (auto location : corvand::JunkScanner::developerLocations()) places.push_back(home + "/" + std::string(location));
    const auto trash = corvand::JunkScanner::trashFolders(context);
    places.insert(places.end(), trash.begin(), trash.end());
    std::vector<std::string> existing;
    struct stat s {};
    for (const auto& place : places)
        if (::lstat(place.c_str(), &s) == 0) existing.push_back(place);
    std::printf("{\"seconds\":%.6f,\"items\":%zu,\"bytes\":%lld,\"du_seconds\":%.6f}\n", seconds,
                report.items().size(), static_cast<long long>(report.bytes()), duSeconds(existing));
    return 0;
}

int developer(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench developer <folder>\n");
        return 2;
    }
    const std::string folder = args[0];
    corvand::ScanControl control;
    auto start = std::chrono::steady_clock::now();
    const corvand::ScanResult result =
        corvand::Scanner::scan(folder, control);
    const double scanSeconds = since(start);
    start = std::chrono::steady_clock::now();
    const auto hits = corvand::DeveloperCleanup::find(result.tree, result.root, folder, control);
    const double findSeconds = since(start);
    size_t nodes = 0;
    for (const auto& hit : hits) nodes += hit.nodes.size();
    std::printf("{\"scan_s\":%.6f,\"find_s\":%.6f,\"hits\":%zu,\"nodes\":%lld}\n", scanSeconds, findSeconds, nodes,
                static_cast<long long>(result.root->files() + result.root->folders()));
    return 0;
}

} // namespace vellumin::bench
