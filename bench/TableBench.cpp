// table <folder> [--runs R]: the Files table over the largest folder of a real scan.
//
// The folder is scanned once (Scanner::scan); the folder with the most children is taken, and R times (default 5)
// the table model is built over its children (the row pointers and the largest displayed size) and sorted by name
// ascending (locale-aware natural order) and by size descending; the medians are printed, in seconds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "scan/Scanner.h"
#include "screens/explore/FilesView.h"
#include "tree/TreeIndex.h"

namespace vellumin::bench {

using namespace corvand;

namespace {

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int table(Arguments args) {
    if (args.empty() || std::string_view(args[0]).starts_with("--")) {
        std::printf("{\"error\":\"usage: table <folder> [--runs R]\"}\n");
        return 2;
    }
    const int runs = std::max(1, std::stoi(std::string(option(args, "--runs", "5"))));
    ScanControl control;
    auto start = std::chrono::steady_clock::now();
    ScanResult result = Scanner::scan(args[0], control);
    const double scanSeconds = since(start);
    const TreeIndex* index = result.tree ? result.tree->index() : nullptr;
    if (!result.root || !index) {
        std::printf("{\"error\":\"the scan gave no tree\"}\n");
        return 1;
    }
    FileNode* largest = index->nodes.front();
    for (FileNode* node : index->nodes)
        if (node->children().size() > largest->children().size()) largest = node;

    std::vector<double> build, byName, bySize;
    size_t rows = 0;
    for (int run = 0; run < runs; ++run) {
        start = std::chrono::steady_clock::now();
        FileRowsModel model;
        const auto children = largest->children();
        model.setRows(std::vector<FileNode*>(children.begin(), children.end()));
        build.push_back(since(start));
        rows = static_cast<size_t>(model.rowCount());

        start = std::chrono::steady_clock::now();
        model.sortBy("Name", true, nullptr);
        byName.push_back(since(start));

        start = std::chrono::steady_clock::now();
        model.sortBy("Size", false, nullptr);
        bySize.push_back(since(start));
    }
    std::printf("{\"folder\":\"%s\",\"rows\":%zu,\"build_s\":%.4f,\"sort_name_s\":%.4f,\"sort_size_s\":%.4f,"
                "\"scan_s\":%.3f,\"processors\":%d,\"runs\":%d}\n",
                largest->path().c_str(), rows, median(build), median(byName), median(bySize), scanSeconds,
                activeProcessorCount(), runs);
    return 0;
}

} // namespace vellumin::bench
