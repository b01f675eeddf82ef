// snapshot <folder> [--runs R] [--no-peer]: scans the folder, saves it as a snapshot in a temporary library, loads it back and
// compares it with a perturbed copy; times gdu's export (scan + write) and import of the same folder in the same run.
// Each run does every step once and then gdu once, so the two alternate; with R runs the median of each figure is
// printed. Besides the whole actions (save: what the library's capture does after a scan, load: what its contents
// call does for a listed snapshot, list: the library's listing) each phase is timed on its own: build (the entries
// from the tree), check (the validation capture runs), encode (the JSON text), write (the file written and synced),
// read (the file's bytes), parse (the JSON text back into entries) and recheck (the validation every load runs).
// Nothing is rebuilt into a tree on load: a saved scan stays a flat list of entries. The ratios are ours over gdu's:
// (scan + save) / export and load / import. --no-peer leaves gdu out, for profiling.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/PlaceTable.h"
#include "Commands.h"
#include "common/ScanControl.h"
#include "common/StorageError.h"
#include "scan/Scanner.h"
#include "snapshots/SavedScan.h"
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
        std::fprintf(stderr, "usage: vellumin-bench snapshot <folder> [--runs R] [--no-peer]\n");
        return 2;
    }
    char pattern[] = "/tmp/vellumin-snapshot-bench-XXXXXX";
    if (!mkdtemp(pattern))
        return 1;
    const std::string work = pattern;
    const int runs = std::max(1, std::stoi(std::string(option(args, "--runs", "1"))));
    const bool peer = std::find(args.begin(), args.end(), std::string_view("--no-peer")) == args.end();
    // Figures by name, in the order they are printed.
    std::vector<std::pair<std::string, std::vector<double>>> figures;
    const auto record = [&](const std::string& name, double seconds) {
        auto found = std::find_if(figures.begin(), figures.end(), [&](const auto& f) { return f.first == name; });
        if (found == figures.end())
            found = figures.insert(figures.end(), {name, {}});
        found->second.push_back(seconds);
    };
    const auto median = [&](const std::string& name) {
        auto found = std::find_if(figures.begin(), figures.end(), [&](const auto& f) { return f.first == name; });
        if (found == figures.end())
            return -1.0;
        std::vector<double> values;
        for (double v : found->second)
            if (v >= 0)
                values.push_back(v);
        if (values.empty())
            return -1.0;
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    // Runs `body` and records its seconds under `name`; returns what it returned.
    const auto timedStep = [&](const std::string& name, auto&& body) {
        const auto start = std::chrono::steady_clock::now();
        auto value = body();
        record(name, since(start));
        return value;
    };
    try {
        SnapshotSummary summary;
        ScanComparison comparison;
        size_t fileBytes = 0;
        for (int run = 0; run < runs; ++run) {
            const ScanControl control;
            const ScanResult result = timedStep("scan_s", [&] { return Scanner::scan(args[0], control); });

            // The phases of a save, one by one.
            const SavedScan built = timedStep("build_s", [&] { return buildSavedScan(result, true); });
            timedStep("check_s", [&] {
                built.validate();
                return 0;
            });
            fileBytes = timedStep("encode_s", [&] {
                size_t size = 0;
                writeSavedScan(built, [&](std::string_view piece) { size += piece.size(); });
                return size;
            });
            const std::string text = encodeSavedScan(built);
            timedStep("write_s", [&] {
                const std::string path = work + "/phase.json";
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                for (std::string_view rest = text; fd >= 0 && !rest.empty();) {
                    const ssize_t written = ::write(fd, rest.data(), rest.size());
                    if (written <= 0)
                        throw std::runtime_error("could not write " + path);
                    rest.remove_prefix(static_cast<size_t>(written));
                }
                if (fd < 0 || ::fsync(fd) != 0 || ::close(fd) != 0)
                    throw std::runtime_error("could not write " + path);
                return 0;
            });

            // The whole save as the library does it.
            std::filesystem::remove_all(work + "/Snapshots");
            CleanupContext context = CleanupContext::forPlaces(PlaceTable::forHome(work));
            SnapshotRepository repository(work + "/Snapshots", {}, context);
            summary = timedStep("save_s", [&] { return repository.capture(result, true, {}); });

            // The phases of a load, one by one.
            const auto bytes = timedStep("read_s", [&] {
                return repository.read(summary.source, repository.limits().fileBytes).first;
            });
            SavedScan parsed = timedStep("parse_s", [&] {
                return decodeSavedScan(bytes.view(), repository.limits().entries, nullptr, bytes.capacity());
            });
            timedStep("recheck_s", [&] {
                parsed.validate();
                return 0;
            });

            // The whole load and listing as the library does them.
            const SavedScan loaded = timedStep("load_s", [&] { return repository.contents(summary); });
            timedStep("list_s", [&] { return repository.library(); });

            // A later state: every 10th file moved, every 7th grown, so moves and size changes are both exercised.
            SavedScan later = loaded;
            for (size_t i = 0; i < later.entries.size(); ++i) {
                if (i % 10 == 0)
                    later.entries[i].path += ".moved";
                if (i % 7 == 0)
                    later.entries[i].bytes += 4096;
            }
            comparison = timedStep("compare_s", [&] { return compareScans(loaded, later, 0); });

            if (!peer)
                continue;
            const std::string gduFile = work + "/gdu.json";
            const double exported = timed({"gdu", "-n", "-o", gduFile, args[0]});
            record("gdu_export_s", exported);
            if (exported >= 0)
                record("gdu_import_s", timed({"gdu", "-n", "-f", gduFile}));
        }
        const double ours = median("scan_s") + median("save_s");
        const double exported = median("gdu_export_s"), imported = median("gdu_import_s");
        std::printf("{\"entries\":%lld,\"file_bytes\":%zu,\"runs\":%d", static_cast<long long>(summary.entryCount),
                    fileBytes, runs);
        for (const auto& [name, values] : figures)
            std::printf(",\"%s\":%s", name.c_str(), figure(median(name)).c_str());
        std::printf(",\"changes\":%lld,\"export_ratio\":%s,\"import_ratio\":%s}\n",
                    static_cast<long long>(comparison.changes.size()),
                    figure(exported > 0 ? ours / exported : -1).c_str(),
                    figure(imported > 0 ? median("load_s") / imported : -1).c_str());
        std::filesystem::remove_all(work);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        std::filesystem::remove_all(work);
        return 1;
    }
}

} // namespace vellumin::bench
