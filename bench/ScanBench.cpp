// scan <folder> [--workers N] [--plain]: one real scan of a folder in this process, its totals, time and memory.
// peak_rss_bytes is the whole process's peak, with the libraries this program maps before any scan (tens of MB);
// start_rss_bytes is the peak before the scan began, so the scan's own peak is the difference.

#include <cstdio>
#include <string>

#include "Commands.h"
#include "common/ScanControl.h"
#include "common/StorageError.h"
#include "scan/Scanner.h"

namespace vellumin::bench {

using namespace corvand;

int scan(Arguments args) {
    if (args.empty() || args[0][0] == '-') {
        std::fprintf(stderr, "usage: vellumin-bench scan <folder> [--workers N] [--plain]\n");
        return 2;
    }
    const int workers = std::stoi(std::string(option(args, "--workers", "3")));
    bool bulk = true;
    for (const char* a : args)
        if (std::string_view(a) == "--plain") bulk = false;
    const ScanControl control;
    const long long start = peakResidentBytes();
    try {
        const ScanResult result = Scanner::scan(args[0], control, bulk, workers, Scanner::defaultNodeLimit());
        const FileNode* root = result.root;
        const long long nodes = result.tree->index()->count();
        const long long treeBytes = static_cast<long long>(result.tree->memoryBytes());
        const long long peak = peakResidentBytes();
        std::printf("{\"nodes\":%lld,\"files\":%lld,\"folders\":%lld,\"logical\":%lld,\"allocated\":%lld,"
                    "\"warnings\":%lld,\"seconds\":%.4f,\"peak_rss_bytes\":%lld,\"start_rss_bytes\":%lld,\"tree_bytes\":%lld,"
                    "\"workers\":%d,\"bulk\":%s}\n",
                    nodes, static_cast<long long>(root->files()), static_cast<long long>(root->folders()),
                    static_cast<long long>(root->logical()), static_cast<long long>(root->allocated()),
                    static_cast<long long>(result.warningCount()), result.duration, peak, start, treeBytes, workers,
                    bulk ? "true" : "false");
        return 0;
    } catch (const StorageError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

} // namespace vellumin::bench
