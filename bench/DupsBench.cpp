// dups <folder> [--minimum BYTES] [--workers N] [--groups]: scans a folder, runs the duplicate finder over the scan
// and prints the times, the groups found, the files in them and their candidate bytes. With --groups every group
// follows on a line of its own as a JSON array of paths (bench/compare-dups checks them against jdupes).

#include <chrono>
#include <cstdio>
#include <string>

#include "Commands.h"
#include "common/Json.h"
#include "common/ScanControl.h"
#include "common/StorageError.h"
#include "duplicates/DuplicateFinder.h"
#include "scan/Scanner.h"

namespace vellumin::bench {

using namespace corvand;

int dups(Arguments args) {
    if (args.empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: vellumin-bench dups <folder> [--minimum BYTES] [--workers N] [--groups]\n");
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
        const auto groups = DuplicateFinder::find(*result.root, minimum, control, {}, {}, workers);
        const double findSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long files = 0, bytes = 0;
        for (const DuplicateGroup& g : groups) {
            files += static_cast<long long>(g.nodes.size());
            bytes += g.candidateBytes();
        }
        std::printf("{\"scan_s\":%.4f,\"find_s\":%.4f,\"groups\":%zu,\"files\":%lld,\"bytes\":%lld,\"workers\":%d,"
                    "\"minimum\":%lld}\n",
                    result.duration, findSeconds, groups.size(), files, bytes, workers,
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
