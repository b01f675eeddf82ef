// dups <folder> [--minimum BYTES] [--workers N] [--groups]: scans a folder, runs the duplicate finder over the scan
// and prints the times, the groups found, the files in them and their candidate bytes. With --groups every group
// follows on a line of its own as a JSON array of paths (bench/compare-dups checks them against jdupes).
//
// dups --generate <new folder> [--entries N] [--duplicate-sizes N]: writes the standard test tree (500,000 entries,
// 40,000 files of duplicate sizes by default) and prints what it made. Files of duplicate sizes come in fours of one
// size each: four copies, two pairs, four that differ in their first byte, three copies and one that differs in the
// middle, or one pair and two that differ; most are under 64 KiB, a few up to 1 MiB. Every other file has a size of
// its own and no blocks (a hole), so it costs a scan but no disk space and is never read. Every 50th set of copies
// has one more name made by a hard link. Deterministic: the same arguments give the same tree.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Commands.h"
#include "common/Json.h"
#include "common/ScanControl.h"
#include "common/StorageError.h"
#include "duplicates/DuplicateFinder.h"
#include "scan/Scanner.h"

namespace vellumin::bench {

using namespace corvand;

namespace {

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes, int64_t holeSize) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        ok = wrote > 0;
        if (ok) done += static_cast<size_t>(wrote);
    }
    if (ok && holeSize > 0) ok = ::ftruncate(fd, holeSize) == 0;
    return ::close(fd) == 0 && ok;
}

int generate(const std::string& root, int64_t entries, int64_t duplicateSizes) {
    const int64_t folderCount = std::max<int64_t>(1, entries / 20);
    const int64_t fileCount = entries - folderCount;
    const int64_t sets = std::min(duplicateSizes, fileCount) / 4;
    if (::mkdir(root.c_str(), 0755) != 0) {
        std::fprintf(stderr, "%s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    // Folder i > 0 lies in folder (i - 1) / 8: about five levels for the default size.
    std::vector<std::string> folders{root};
    for (int64_t i = 1; i < folderCount; ++i) {
        folders.push_back(folders[static_cast<size_t>((i - 1) / 8)] + "/d" + std::to_string(i));
        if (::mkdir(folders.back().c_str(), 0755) != 0) return 1;
    }
    std::mt19937_64 random(20240501);
    const auto folderFor = [&] { return folders[static_cast<size_t>(random() % folders.size())]; };
    int64_t made = 0, links = 0, bytes = 0;
    std::set<int64_t> sizes;
    std::uniform_real_distribution<double> unit(0, 1);
    for (int64_t set = 0; set < sets; ++set) {
        const bool big = set % 33 == 0;
        int64_t size = 0;
        do {
            size = big ? static_cast<int64_t>(std::exp(std::log(65536.0) + unit(random) * std::log(16.0)))
                       : static_cast<int64_t>(std::exp(unit(random) * std::log(65536.0)));
        } while (size < 1 || !sizes.insert(size).second);
        std::vector<unsigned char> base(static_cast<size_t>(size));
        for (auto& b : base) b = static_cast<unsigned char>(random());
        // Which variant each of the four gets; a variant above 0 changes one byte.
        static constexpr int kVariants[5][4] = {{0, 0, 0, 0}, {0, 0, 1, 1}, {1, 2, 3, 4}, {0, 0, 0, 5}, {0, 0, 6, 7}};
        const auto& variants = kVariants[set % 5];
        std::string firstCopy;
        for (int member = 0; member < 4; ++member) {
            std::vector<unsigned char> contents = base;
            if (variants[member] > 0) {
                const size_t at = set % 5 == 2 ? 0 : static_cast<size_t>(size / 2);
                contents[at] = static_cast<unsigned char>(contents[at] + variants[member]);
            }
            const std::string path = folderFor() + "/s" + std::to_string(set) + "-" + std::to_string(member) + ".dat";
            if (!writeFile(path, contents, 0)) return 1;
            if (member == 0) firstCopy = path;
            ++made;
            bytes += size;
        }
        if (set % 50 == 0 && made < fileCount) {
            if (::link(firstCopy.c_str(), (folderFor() + "/link" + std::to_string(set) + ".dat").c_str()) != 0)
                return 1;
            ++made;
            ++links;
        }
    }
    for (int64_t i = 0; made < fileCount; ++i, ++made)
        if (!writeFile(folderFor() + "/u" + std::to_string(i) + ".bin", {}, 8 * 1024 * 1024 + i)) return 1;
    std::printf("{\"generated\":\"%s\",\"entries\":%lld,\"folders\":%lld,\"files\":%lld,"
                "\"duplicate_size_files\":%lld,\"hard_links\":%lld,\"written_bytes\":%lld}\n",
                root.c_str(), static_cast<long long>(folderCount + fileCount), static_cast<long long>(folderCount),
                static_cast<long long>(fileCount), static_cast<long long>(sets * 4), static_cast<long long>(links),
                static_cast<long long>(bytes));
    return 0;
}

// CPU time of the whole process (all threads), user and system; on a busy machine it varies less than wall time.
double processSeconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int dups(Arguments args) {
    if (!args.empty() && std::string_view(args[0]) == "--generate" && args.size() >= 2)
        return generate(args[1], std::stoll(std::string(option(args, "--entries", "500000"))),
                        std::stoll(std::string(option(args, "--duplicate-sizes", "40000"))));
    if (args.empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: vellumin-bench dups <folder> [--minimum BYTES] [--workers N] [--groups]\n"
                             "       vellumin-bench dups --generate <new folder> [--entries N] [--duplicate-sizes N]\n");
        return 2;
    }
    const int64_t minimum = std::stoll(std::string(option(args, "--minimum", "1000000")));
    const int workers = std::stoi(std::string(option(args, "--workers", "4")));
    bool listGroups = false;
    for (const char* a : args)
        if (std::string_view(a) == "--groups") listGroups = true;
    const ScanControl control;
    try {
        const ScanResult result = Scanner::scan(args[0], control);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processSeconds();
        const auto groups = DuplicateFinder::find(*result.root, minimum, control, {}, {}, workers);
        const double findSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double findCpu = processSeconds() - cpuStart;
        long long files = 0, bytes = 0;
        for (const DuplicateGroup& g : groups) {
            files += static_cast<long long>(g.nodes.size());
            bytes += g.candidateBytes();
        }
        std::printf("{\"scan_s\":%.4f,\"find_s\":%.4f,\"find_cpu_s\":%.4f,\"groups\":%zu,\"files\":%lld,\"bytes\":%lld,\"workers\":%d,"
                    "\"minimum\":%lld}\n",
                    result.duration, findSeconds, findCpu, groups.size(), files, bytes, workers,
                    static_cast<long long>(minimum));
        if (listGroups)
            for (const DuplicateGroup& g : groups) {
                JsonWriter out;
                out.beginArray();
                for (const FileNode* n : g.nodes) out.value(n->path());
                out.endArray();
                std::printf("%s\n", out.text().c_str());
            }
        return 0;
    } catch (const StorageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace vellumin::bench
