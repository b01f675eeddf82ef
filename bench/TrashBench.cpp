// trash <folder> --items N: N small files staged one by one, confirmed and moved to the Trash by the removal engine
// with its journal, against the same N files moved by `gio trash` (in calls of 5,000).
//
// Both use a Trash of their own under <folder> (XDG_DATA_HOME points there), so the user's Trash is never touched and
// both move within one mount. durable_s is the time the run spends making its changes durable: every flush it asks
// for (the progress log's line per change, each move's Trash record, record folder and files/ folder), timed, plus two
// durable writes of the final journal (its first and last whole writes). excess_seconds is the rest, to compare with
// `gio trash`, which flushes nothing. With --whole-journal the journal is rewritten whole for every change instead (each
// rewrite timed as durable), as runs kept it before their progress log. With --keepers each, every item has a kept
// duplicate that the run checks before it, as a duplicate clean-up runs.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/PlaceTable.h"
#include "cleanup/CleanupValidation.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/ProtectedPlaces.h"
#include "cleanup/RemovalEngine.h"
#include "cleanup/SafetyPolicy.h"
#include "records/DurableRecord.h"
#include "scan/MountTable.h"

#include "Commands.h"

extern char** environ;

namespace vellumin::bench {

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<std::string> makeFiles(const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        paths.push_back(folder + "/item-" + std::to_string(i) + ".txt");
        std::ofstream(paths.back()) << "a small file to move to the Trash, number " << i << '\n';
    }
    return paths;
}

// Seconds `gio trash` takes for all paths, in calls of at most 5,000 paths (a single call with tens of thousands would
// pass the system's limit on arguments), or a negative value when it cannot run.
double gioSeconds(const std::vector<std::string>& paths) {
    constexpr size_t kPerCall = 5'000;
    const auto start = Clock::now();
    for (size_t first = 0; first < paths.size(); first += kPerCall) {
        std::vector<char*> argv = {const_cast<char*>("gio"), const_cast<char*>("trash")};
        for (size_t i = first; i < std::min(paths.size(), first + kPerCall); ++i)
            argv.push_back(const_cast<char*>(paths[i].c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawnp(&pid, "gio", nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
    }
    return since(start);
}

} // namespace

int trash(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench trash <folder> --items N [--whole-journal yes] [--flush none] "
                             "[--keepers each|all]\n");
        return 2;
    }
    const int items = std::max(1, std::atoi(std::string(option(args, "--items", "2000")).c_str()));
    std::string pattern = std::string(args[0]) + "/vellumin-bench-trash-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = pattern;
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    const std::string support = root + "/support";
    std::filesystem::create_directories(support);

    corvand::CleanupContext context = corvand::CleanupContext::forPlaces(corvand::PlaceTable::forHome(root + "/home"), std::nullopt, support);
    const std::vector<std::string> paths = makeFiles(root + "/home/items", items);

    const std::string keeperMode(option(args, "--keepers", "none"));
    const std::vector<std::string> kept =
        keeperMode == "none" ? std::vector<std::string>() : makeFiles(root + "/home/kept", items);

    // Staging, confirming and running, as the queue does it: the protected places found once for the staging call.
    const auto start = Clock::now();
    context.protectedPlaces = corvand::ProtectedPlaces::shared(context, true);
    std::vector<corvand::RemovalTarget> targets;
    corvand::StampsByPath stamps;
    for (const auto& path : paths) {
        if (!corvand::SafetyPolicy::evaluate(path, corvand::RemovalMethod::trash, context).isAllowed())
            return 1;
        const auto stamp = corvand::FileStamp::read(path);
        if (!stamp)
            return 1;
        stamps.emplace(path, *stamp);
        targets.emplace_back(path, *stamp, corvand::RemovalMethod::trash, "Selected in Explore", 4096);
    }
    corvand::validateCleanup(stamps, {}, {}, context);
    for (auto& target : targets)
        target = target.reviewingContents();
    // Every flush the run asks for, timed: the journal's two whole writes, its progress log (one line per change) and
    // each move's Trash record, record folder and files/ folder.
    int64_t flushes = 0;
    double flushing = 0;
    // --flush none skips the run's own flushes (not the journal's two whole writes): what the run costs besides them,
    // without the file system's waits for the flushes of other files.
    const bool flush = option(args, "--flush", "real") != "none";
    auto timedFsync = [&](int fd, bool dataOnly) {
        const auto t = Clock::now();
        const int result = !flush || (dataOnly ? fdatasync(fd) : fsync(fd)) == 0 ? 0 : errno;
        flushing += since(t);
        ++flushes;
        return result;
    };
    corvand::RemovalEngine::RunOptions options;
    // --keepers each: every item is a duplicate with a kept copy of its own beside it, checked before that item, as a
    // duplicate clean-up runs; --keepers all: every keeper checked before every item (no per-item list).
    if (keeperMode != "none") {
        for (const auto& path : kept)
            options.keepers.emplace(path, *corvand::FileStamp::read(path));
        if (keeperMode == "each")
            for (const auto& path : kept)
                options.keepersOf.push_back({path});
    }
    const bool whole = option(args, "--whole-journal", "no") != "no";
    if (whole) {
        // The journal rewritten whole for every change, as runs kept it before their progress log.
        options.writeJournal = [&](std::string_view bytes, const std::string& path) {
            const auto t = Clock::now();
            corvand::DurableRecord::write(bytes, path);
            flushing += since(t);
            ++flushes;
        };
    }
    options.journalSeams.flush = [&](int fd, std::string_view what) { return timedFsync(fd, what == "log"); };
    options.trashSeams.flush = [&](int fd, std::string_view) { return timedFsync(fd, false); };
    const std::string journal = corvand::newJournalPath(support, "trash-");
    const double staging = since(start);
    const auto run = Clock::now();
    const corvand::ScanControl control;
    const corvand::RemovalReport report = corvand::RemovalEngine::perform(targets, journal, context, control, options);
    const double seconds = since(start);
    const double running = since(run);
    int64_t moved = 0;
    for (const auto& outcome : report.outcomes)
        moved += outcome.result.succeeded() ? 1 : 0;
    std::error_code sizeError;
    const auto journalBytes = std::filesystem::file_size(journal, sizeError);

    // One durable write of the final journal in the same folder, median of 9: the run's two whole writes cost this.
    const std::string probe(static_cast<size_t>(sizeError ? 0 : journalBytes), 'x');
    std::vector<double> samples;
    for (int i = 0; i < 9; ++i) {
        const auto t = Clock::now();
        corvand::DurableRecord::write(probe, support + "/durable-probe.json");
        samples.push_back(since(t));
    }
    std::sort(samples.begin(), samples.end());
    const double durable = (whole ? 0 : 2 * samples[samples.size() / 2]) + flushing;

    const double gio = gioSeconds(makeFiles(root + "/home/gio", items));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    const double n = static_cast<double>(items);
    const double other = seconds - durable;
    std::printf("{\"items\":%d,\"moved\":%lld,\"seconds\":%.6f,\"flushes\":%lld,\"journal_bytes\":%lld,"
                "\"durable_s\":%.6f,\"gio_seconds\":%s,\"excess_seconds\":%.6f,\"staging_s\":%.6f,"
                "\"run_other_s\":%.6f,\"per_item_us\":{\"staging\":%.1f,\"durable\":%.1f,\"run_other\":%.1f,"
                "\"beyond_durable\":%.1f,\"gio\":%.1f}}\n",
                items, static_cast<long long>(moved), seconds, static_cast<long long>(flushes),
                static_cast<long long>(sizeError ? -1 : static_cast<int64_t>(journalBytes)), durable,
                gio < 0 ? "null" : std::to_string(gio).c_str(), other, staging, running - durable, 1e6 * staging / n,
                1e6 * durable / n, 1e6 * (running - durable) / n, 1e6 * other / n, gio < 0 ? -1.0 : 1e6 * gio / n);
    return moved == items ? 0 : 1;
}

} // namespace vellumin::bench
