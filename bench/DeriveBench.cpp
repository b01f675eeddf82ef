// derive <folder> | derive --synthetic N [--runs R]: how long each derivation of a scanned tree takes.
//
// The tree is made once (a real scan of <folder>, or a generated tree of N nodes); then every pass runs R times
// (default 5) and the median is printed, in seconds: the unfiltered projection, a name query "e", a kind and date
// filter, the full focus summary of the root, sorting the largest folder's children by name and by size, and the map
// layout of the root level. One JSON line; `scan_s` only for a real folder.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "Commands.h"
#include "filelists/FileLists.h"
#include "layout/MapLayout.h"
#include "projection/Projection.h"
#include "summary/FocusSummary.h"

#if __has_include("scan/Scanner.h")
#include "scan/Scanner.h"
#define VELLUMIN_BENCH_HAS_SCANNER 1
#endif

namespace vellumin::bench {

using namespace corvand;

namespace {

template <typename Body>
double medianSeconds(int runs, Body body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The folder with the most children.
FileNode* largestFolder(const TreeIndex& index) {
    FileNode* best = index.nodes.front();
    for (FileNode* node : index.nodes)
        if (node->children().size() > best->children().size()) best = node;
    return best;
}

} // namespace

int derive(Arguments args) {
    const int runs = std::max(1, std::stoi(std::string(option(args, "--runs", "5"))));
    const std::string_view synthetic = option(args, "--synthetic", "");
    FileTreePtr tree;
    FileNode* root = nullptr;
    double scanSeconds = -1;
    if (!synthetic.empty()) {
        tree = syntheticTree(std::stoll(std::string(synthetic)), 7);
        root = tree->root();
    } else {
        if (args.empty() || std::string_view(args[0]).starts_with("--")) {
            std::printf("{\"error\":\"usage: derive <folder> | derive --synthetic N [--runs R]\"}\n");
            return 2;
        }
#ifdef VELLUMIN_BENCH_HAS_SCANNER
        ScanControl control;
        const auto start = std::chrono::steady_clock::now();
        ScanResult result = Scanner::scan(args[0], control);
        scanSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        tree = result.tree;
        root = result.root;
#else
        std::printf("{\"error\":\"this build has no folder scanner; use --synthetic N\"}\n");
        return 2;
#endif
    }
    if (!root || !tree->index()) {
        std::printf("{\"error\":\"no tree to derive from\"}\n");
        return 2;
    }
    const TreeIndex& index = *tree->index();
    const double now = static_cast<double>(std::time(nullptr));
    ScanControl control;
    const std::unordered_set<std::string> none;

    const double projection = medianSeconds(runs, [&] {
        Projection::make(root, "", std::nullopt, true, ModifiedFilter::any, now, control, none);
    });
    size_t projectionBytes = 0;
    const double query = medianSeconds(runs, [&] {
        const Projection p = Projection::make(root, "e", std::nullopt, true, ModifiedFilter::any, now, control, none);
        projectionBytes = p.memoryBytes();
    });
    const double filter = medianSeconds(runs, [&] {
        Projection::make(root, "", FileKind::image, true, ModifiedFilter::old, now, control, none);
    });
    const Projection whole = Projection::make(root, "", std::nullopt, true, ModifiedFilter::any, now, control, none);
    const double summary = medianSeconds(runs, [&] { FocusSummary::make(root, whole, now, control, 500); });
    FileNode* folder = largestFolder(index);
    const std::vector<FileNode*> rows(folder->children().begin(), folder->children().end());
    const double sortName = medianSeconds(runs, [&] { sortedFiles(rows, "Name", true, &whole); });
    const double sortSize = medianSeconds(runs, [&] { sortedFiles(rows, "Size", false, &whole); });
    const double layout = medianSeconds(runs, [&] { MapLayout::make(root, whole, 10, 6.5); });

    std::string scan;
    if (scanSeconds >= 0) scan = "\"scan_s\":" + std::to_string(scanSeconds) + ",";
    std::printf("{%s\"projection_s\":%.6f,\"projection_query_s\":%.6f,\"projection_filter_s\":%.6f,\"summary_s\":%.6f,"
                "\"sort_name_s\":%.6f,\"sort_size_s\":%.6f,\"sort_rows\":%zu,\"layout_s\":%.6f,\"nodes\":%d,"
                "\"projection_bytes_per_node\":%.2f,\"processors\":%d,\"runs\":%d}\n",
                scan.c_str(), projection, query, filter, summary, sortName, sortSize, rows.size(), layout, index.count(),
                static_cast<double>(projectionBytes) / static_cast<double>(index.count()), activeProcessorCount(), runs);
    return 0;
}

} // namespace vellumin::bench
