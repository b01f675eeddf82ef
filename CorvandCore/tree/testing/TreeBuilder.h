#pragma once
// Builds small in-memory trees for tests: add folders, files and links, then finish() sorts, sums and indexes the tree
// exactly as a scan does.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tree/FileTree.h"

namespace corvand::testing {

NodeStat folderStat(double modified = 1'700'000'000);
// A regular file of `size` bytes; `blocks` defaults to the size rounded up to whole 4 KiB blocks, in 512-byte units.
NodeStat fileStat(int64_t size, double modified = 1'700'000'000, int64_t blocks = -1);
NodeStat linkStat(int64_t size = 10);

class TreeBuilder {
public:
    explicit TreeBuilder(std::string_view rootPath = "/root", const NodeStat& rootStat = folderStat());

    FileNode* root() const { return tree_->root(); }
    FileNode* add(FileNode* parent, std::string_view name, const NodeStat& s);
    FileNode* folder(FileNode* parent, std::string_view name, double modified = 1'700'000'000) {
        return add(parent, name, folderStat(modified));
    }
    FileNode* file(FileNode* parent, std::string_view name, int64_t size, double modified = 1'700'000'000) {
        return add(parent, name, fileStat(size, modified));
    }
    FileNode* link(FileNode* parent, std::string_view name) { return add(parent, name, linkStat()); }

    // Attaches the children, runs the finishing pass and builds the index. The builder is spent afterwards.
    FileTreePtr finish();

private:
    FileTreePtr tree_;
    NodeArena* arena_;
    uint64_t nextInode_ = 100;
    std::unordered_map<FileNode*, std::vector<FileNode*>> children_;
};

} // namespace corvand::testing
