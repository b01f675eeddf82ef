// trash <folder> --items N: N small files staged one by one, confirmed and moved to the Trash by the removal engine
// with its journal, against the same N files moved by `gio trash` in one call.
//
// Both use a Trash of their own under <folder> (XDG_DATA_HOME points there), so the user's Trash is never touched and
// both move within one mount. durable_write_s is the median time of one durable write of a file half the final
// journal's size in the same folder: the floor each of the engine's 1 + 2N journal writes costs on this file system.

#include <algorithm>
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

#include "cleanup/CleanupValidation.h"
#include "cleanup/JournalFolder.h"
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

// Seconds `gio trash` takes for all paths in one call, or a negative value when it cannot run.
double gioSeconds(const std::vector<std::string>& paths) {
    std::vector<char*> argv = {const_cast<char*>("gio"), const_cast<char*>("trash")};
    for (const auto& path : paths)
        argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "gio", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

} // namespace

int trash(Arguments args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: vellumin-bench trash <folder> --items N\n");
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

    corvand::CleanupContext context = corvand::CleanupContext::current(root + "/home", std::nullopt, support);
    const std::vector<std::string> paths = makeFiles(root + "/home/items", items);

    // Staging, confirming and running, as the queue does it.
    const auto start = Clock::now();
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
    int64_t writes = 0;
    size_t lastSize = 0;
    double writing = 0;
    corvand::RemovalEngine::RunOptions options;
    options.writeJournal = [&](std::string_view bytes, const std::string& path) {
        const auto t = Clock::now();
        corvand::DurableRecord::write(bytes, path);
        writing += since(t);
        ++writes;
        lastSize = bytes.size();
    };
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

    // One durable write of half the final journal, median of 61.
    const std::string half(lastSize / 2, 'x');
    std::vector<double> samples;
    for (int i = 0; i < 61; ++i) {
        const auto t = Clock::now();
        corvand::DurableRecord::write(half, support + "/durable-probe.json");
        samples.push_back(since(t));
    }
    std::sort(samples.begin(), samples.end());
    const double durable = samples[samples.size() / 2];

    const double gio = gioSeconds(makeFiles(root + "/home/gio", items));
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);

    std::printf("{\"items\":%d,\"moved\":%lld,\"seconds\":%.6f,\"journal_writes\":%lld,\"journal_bytes\":%zu,"
                "\"durable_write_s\":%.6f,\"gio_seconds\":%s,\"excess_seconds\":%.6f,\"staging_s\":%.6f,"
                "\"journal_write_total_s\":%.6f,\"run_other_s\":%.6f}\n",
                items, static_cast<long long>(moved), seconds, static_cast<long long>(writes), lastSize, durable,
                gio < 0 ? "null" : std::to_string(gio).c_str(), seconds - static_cast<double>(writes) * durable,
                staging, writing, running - writing);
    return moved == items ? 0 : 1;
}

} // namespace vellumin::bench
