// tree --synthetic N: the memory a tree of N nodes and its index take, built the way a scan builds it.

#include <chrono>
#include <deque>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Commands.h"
#include "tree/FileTree.h"

namespace vellumin::bench {

using namespace corvand;

namespace {

// A name of 8 to 22 bytes (about 15 on average, like real trees) with an extension for files.
std::string syntheticName(std::mt19937_64& random, bool folder) {
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789_-";
    static constexpr std::string_view kExtensions[] = {".txt", ".png", ".cpp", ".h", ".json", ".so", ".py", ""};
    // Both bounds are inclusive. A file draws a shorter stem than a folder because an extension is
    // appended to it below.
    std::uniform_int_distribution<int> length(folder ? 8 : 6, folder ? 22 : 18);
    std::string name;
    const int n = length(random);
    for (int i = 0; i < n; ++i) name += kLetters[random() % kLetters.size()];
    if (!folder) name += kExtensions[random() % std::size(kExtensions)];
    return name;
}

} // namespace

// Builds a tree of `count` nodes: folders of 1 to 40 entries, about one in eight a folder.
FileTreePtr syntheticTree(int64_t count, uint64_t seed) {
    // This one generator supplies every random choice, so with the same standard library equal
    // count and seed give the same tree. Adding, dropping or reordering a draw changes everything
    // made after it.
    std::mt19937_64 random(seed);
    auto tree = std::make_shared<FileTree>();
    NodeStat folder{};
    folder.mode = S_IFDIR | 0755;
    folder.device = 1;
    folder.size = 4096;
    folder.blocks = 8;
    folder.links = 2;
    FileNode* root = tree->makeRoot("/synthetic", folder);
    NodeArena& arena = tree->arena();
    std::deque<FileNode*> pending{root};
    std::vector<FileNode*> kids;
    // The root is already counted, so a count of 1000 makes 999 entries below it, and a count of 1
    // or less leaves the root alone.
    int64_t made = 1;
    uint64_t inode = 2;
    std::uniform_int_distribution<int> entries(1, 40);
    std::uniform_int_distribution<int64_t> sizes(0, 2'000'000);
    while (made < count && !pending.empty()) {
        // Folders are taken from the back and new ones pushed at the front, so the queue is first
        // in, first out and the tree grows level by level. Folders still waiting when the count is
        // reached stay empty.
        FileNode* parent = pending.back();
        pending.pop_back();
        kids.clear();
        const int n = entries(random);
        for (int i = 0; i < n && made < count; ++i, ++made) {
            // When no other folder waits, the last entry is forced to be one. With n = 5 and four
            // files made so far, entry 4 becomes a folder, so the queue cannot run dry before the
            // count is reached.
            const bool isFolder = random() % 8 == 0 || (pending.empty() && i == n - 1);
            NodeStat s{};
            s.device = 1;
            s.inode = inode++;
            s.modifiedSeconds = 1'600'000'000 + static_cast<int64_t>(random() % 100'000'000);
            s.changedSeconds = s.modifiedSeconds;
            s.links = 1;
            if (isFolder) {
                s.mode = S_IFDIR | 0755;
                s.size = 4096;
                s.blocks = 8;
            } else {
                s.mode = S_IFREG | 0644;
                s.size = sizes(random);
                // Rounds up to whole 4096-byte units of eight 512-byte blocks: 5000 bytes take 2
                // units, so 16 blocks, and an empty file takes 0.
                s.blocks = (s.size + 4095) / 4096 * 8;
            }
            FileNode* node = arena.makeNode(parent, syntheticName(random, isFolder), s);
            kids.push_back(node);
            if (isFolder) pending.push_front(node);
        }
        arena.setChildren(parent, kids);
    }
    tree->finish();
    tree->buildIndex();
    return tree;
}

int tree(Arguments args) {
    const long long count = std::stoll(std::string(option(args, "--synthetic", "1000000")));
    const long long rssBefore = peakResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    // The fixed seed makes runs with the same N comparable.
    auto built = syntheticTree(count, 7);
    // The clock stops before the node count and memory are read, so the time covers generating the
    // names, building the tree and indexing it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto nodes = static_cast<long long>(built->index()->count());
    const auto bytes = static_cast<long long>(built->memoryBytes());
    std::printf("{\"nodes\":%lld,\"sizeof_node\":%zu,\"tree_bytes\":%lld,\"bytes_per_node\":%.1f,"
                "\"peak_rss_growth_per_node\":%.1f,\"build_s\":%.3f}\n",
                nodes, sizeof(FileNode), bytes, static_cast<double>(bytes) / static_cast<double>(nodes),
                static_cast<double>(peakResidentBytes() - rssBefore) / static_cast<double>(nodes), seconds);
    return 0;
}

} // namespace vellumin::bench
