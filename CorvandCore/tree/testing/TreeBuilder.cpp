/*
 * Fills in stat records with fixed defaults and collects nodes by parent, so that finish() can set
 * each folder's children in one go before totals, order and index are made.
 */
#include "tree/testing/TreeBuilder.h"

#include <cmath>

namespace corvand::testing {

namespace {
NodeStat timed(NodeStat s, double modified) {
    s.modifiedSeconds = static_cast<int64_t>(std::floor(modified));
    // Flooring keeps the fraction from going negative: -0.25 becomes second -1 and 750,000,000 ns.
    s.modifiedNanoseconds = static_cast<int64_t>(std::llround((modified - std::floor(modified)) * 1e9));
    s.changedSeconds = s.modifiedSeconds;
    s.birthSeconds = s.modifiedSeconds;
    return s;
}
} // namespace

NodeStat folderStat(double modified) {
    NodeStat s;
    s.mode = S_IFDIR | 0755;
    s.device = 42;
    s.size = 4096;
    s.blocks = 8;
    s.links = 2;
    return timed(s, modified);
}

NodeStat fileStat(int64_t size, double modified, int64_t blocks) {
    NodeStat s;
    s.mode = S_IFREG | 0644;
    s.device = 42;
    s.size = size;
    // 5000 bytes round up to 2 blocks of 4096, so 16 units; a negative `blocks` asks for this.
    s.blocks = blocks >= 0 ? blocks : ((size + 4095) / 4096) * 8;
    s.links = 1;
    return timed(s, modified);
}

NodeStat linkStat(int64_t size) {
    NodeStat s;
    s.mode = S_IFLNK | 0777;
    s.device = 42;
    s.size = size;
    s.blocks = 0;
    s.links = 1;
    return timed(s, 1'700'000'000);
}

TreeBuilder::TreeBuilder(std::string_view rootPath, const NodeStat& rootStat) : tree_(std::make_shared<FileTree>()) {
    NodeStat s = rootStat;
    // The root takes the counter's first value, 100, whatever inode the caller's record carries.
    s.inode = nextInode_++;
    tree_->makeRoot(rootPath, s);
    arena_ = &tree_->arena();
}

FileNode* TreeBuilder::add(FileNode* parent, std::string_view name, const NodeStat& s) {
    NodeStat copy = s;
    // Inode 0 asks for a number from the counter; one set by the test is kept.
    if (copy.inode == 0) copy.inode = nextInode_++;
    FileNode* node = arena_->makeNode(parent, name, copy);
    children_[parent].push_back(node);
    return node;
}

FileTreePtr TreeBuilder::finish() {
    for (auto& [parent, kids] : children_) arena_->setChildren(parent, kids);
    tree_->finish();
    tree_->buildIndex();
    return tree_;
}

} // namespace corvand::testing
