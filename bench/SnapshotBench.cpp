// snapshot <folder> [--runs R]: scans the folder, saves it as a snapshot in a temporary library, loads it back and
// compares it with a perturbed copy; times gdu's export (scan + write) and import of the same folder in the same run.
// With R runs every step (and gdu) runs R times and the fastest time of each is printed, which steadies the figures
// on a busy machine.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "common/ScanControl.h"
#include "common/StorageError.h"
#include "scan/Scanner.h"
#include "snapshots/SnapshotRepository.h"

extern char** environ;

namespace vellumin::bench {

using namespace corvand;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds a program took, run with its output thrown away; negative when it could not run or failed.
double timed(std::vector<std::string> argv) {
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string figure(double seconds) {
    if (seconds < 0)
        return "null";
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4f", seconds);
    return buffer;
}

} // namespace

int snapshot(Arguments args) {
    if (args.empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: vellumin-bench snapshot <folder> [--runs R]\n");
        return 2;
    }
    char pattern[] = "/tmp/vellumin-snapshot-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string work = pattern;
    const int runs = std::max(1, std::stoi(std::string(option(args, "--runs", "1"))));
    const auto fastest = [](double& best, double seconds) {
        if (seconds >= 0 && (best < 0 || seconds < best))
            best = seconds;
    };
    try {
        double scanSeconds = -1, saveSeconds = -1, loadSeconds = -1, compareSeconds = -1, gduExport = -1,
               gduImport = -1;
        SnapshotSummary summary;
        ScanComparison comparison;
        for (int run = 0; run < runs; ++run) {
            const ScanControl control;
            auto start = std::chrono::steady_clock::now();
            const ScanResult result = Scanner::scan(args[0], control);
            fastest(scanSeconds, since(start));

            std::filesystem::remove_all(work + "/Snapshots");
            CleanupContext context = CleanupContext::current(work);
            SnapshotRepository repository(work + "/Snapshots", {}, context);
            start = std::chrono::steady_clock::now();
            summary = repository.capture(result, true, {});
            fastest(saveSeconds, since(start));

            start = std::chrono::steady_clock::now();
            const SnapshotLibrary library = repository.library();
            const SavedScan loaded = repository.contents(library.snapshots.at(0));
            fastest(loadSeconds, since(start));

            // A later state: every 10th file moved, every 7th grown, so moves and size changes are both exercised.
            SavedScan later = loaded;
            for (size_t i = 0; i < later.entries.size(); ++i) {
                if (i % 10 == 0)
                    later.entries[i].path += ".moved";
                if (i % 7 == 0)
                    later.entries[i].bytes += 4096;
            }
            start = std::chrono::steady_clock::now();
            comparison = compareScans(loaded, later, 0);
            fastest(compareSeconds, since(start));

            const std::string gduFile = work + "/gdu.json";
            const double exported = timed({"gdu", "-n", "-o", gduFile, args[0]});
            fastest(gduExport, exported);
            if (exported >= 0)
                fastest(gduImport, timed({"gdu", "-n", "-f", gduFile}));
        }
        std::printf("{\"entries\":%lld,\"bytes\":%lld,\"scan_s\":%.4f,\"save_s\":%.4f,\"load_s\":%.4f,"
                    "\"compare_s\":%.4f,\"changes\":%lld,\"gdu_export_s\":%s,\"gdu_import_s\":%s}\n",
                    static_cast<long long>(summary.entryCount), static_cast<long long>(summary.stamp.size),
                    scanSeconds, saveSeconds, loadSeconds, compareSeconds,
                    static_cast<long long>(comparison.changes.size()), figure(gduExport).c_str(),
                    figure(gduImport).c_str());
        std::filesystem::remove_all(work);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::filesystem::remove_all(work);
        return 1;
    }
}

} // namespace vellumin::bench
