/*
 * Rebuilds from the parent chain and the child arrays what a node does not store itself: its path,
 * device, stamp, ancestors and descendants. Upward questions climb to the top node, which alone
 * holds the tree pointer and so leads to the root path and the device table. Downward walks follow
 * the stored child order and use loops with explicit stacks, so a deep tree cannot exhaust the
 * call stack. Nothing here changes a node, though several methods hand out non-const pointers from
 * a const one.
 */
#include "tree/FileNode.h"

#include <algorithm>

#include "common/Paths.h"
#include "tree/FileTree.h"

namespace corvand {

// struct stat carries no birth time, so those fields stay 0 and NodeArena::makeNode falls back to
// the change time for the node's identity.
NodeStat NodeStat::fromStat(const struct stat& s) noexcept {
    NodeStat n;
    n.mode = s.st_mode;
    n.device = static_cast<uint64_t>(s.st_dev);
    n.inode = static_cast<uint64_t>(s.st_ino);
    n.size = static_cast<int64_t>(s.st_size);
    n.blocks = static_cast<int64_t>(s.st_blocks);
    n.modifiedSeconds = s.st_mtim.tv_sec;
    n.modifiedNanoseconds = s.st_mtim.tv_nsec;
    n.changedSeconds = s.st_ctim.tv_sec;
    n.changedNanoseconds = s.st_ctim.tv_nsec;
    n.links = static_cast<uint64_t>(s.st_nlink);
    return n;
}

FileTree& FileNode::owner() const noexcept {
    const FileNode* node = this;
    while (const FileNode* up = node->parent()) node = up;
    return *node->tree();
}

int64_t FileNode::created() const noexcept {
    if (!birthKnown()) return 0;
    // Whole seconds, rounded down also before 1970.
    const int64_t seconds = identityTime_ / 1'000'000'000;
    // Integer division truncates toward zero: −1,500,000,000 ns gives −1 with a negative
    // remainder, and subtracting 1 yields the floor, −2.
    return identityTime_ % 1'000'000'000 < 0 ? seconds - 1 : seconds;
}

// Costs a climb to the top node plus the tree's mutex, so avoid calling it repeatedly in tight
// loops; stamp() pays the same price.
uint64_t FileNode::device() const noexcept { return owner().deviceForSlot(deviceSlot_); }

FileStamp FileNode::stamp() const noexcept {
    FileStamp s;
    s.device = device();
    s.inode = inode();
    // The raw size keeps a negative st_size that ownLogical() would turn into 0.
    s.size = rawSize();
    s.modified = modified_;
    s.changed = changed_;
    s.links = links();
    return s;
}

std::string FileNode::path() const {
    // Collect the chain up to the top node, then write the path once.
    const FileNode* chain[512];
    std::vector<const FileNode*> deep;
    size_t depth = 0;
    const FileNode* node = this;
    size_t length = 0;
    while (node->parent()) {
        // The nearest 512 nodes go into the stack array and only deeper chains touch the heap;
        // with 513 nodes, index 512 is read back from deep[0].
        if (depth < std::size(chain)) chain[depth] = node;
        else deep.push_back(node);
        ++depth;
        length += node->nameLength_ + 1;
        node = node->parent();
    }
    const std::string& rootPath = node->tree()->rootPath();
    std::string out;
    out.reserve(rootPath.size() + length);
    out = rootPath;
    const bool rootIsSlash = rootPath == "/";
    for (size_t i = depth; i-- > 0;) {
        const FileNode* n = i < std::size(chain) ? chain[i] : deep[i - std::size(chain)];
        // Under the root "/" the first name gets no extra slash: "/" becomes "/usr", then
        // "/usr/bin", not "//usr/bin".
        if (!(rootIsSlash && out.size() == 1)) out += '/';
        out.append(n->name());
    }
    return out;
}

bool FileNode::isPackage() const noexcept {
    if (!isDirectory()) return false;
    const std::string_view n = name();
    const auto dot = n.rfind('.');
    // A leading dot marks a hidden name, not an extension, so a folder called ".app" is no
    // package.
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string ext(n.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; });
    return ext == "app" || ext == "bundle" || ext == "framework" || ext == "photoslibrary";
}

FileNode* FileNode::descendant(std::string_view wanted) const {
    const std::string own = cleanupComparisonPath(path());
    const std::string target = cleanupComparisonPath(wanted);
    auto* self = const_cast<FileNode*>(this);
    if (own == target) return self;
    std::string_view rest = target;
    if (own == "/") {
        rest.remove_prefix(1);
    } else {
        // The slash test stops "/a/b" from claiming "/a/bc".
        if (!(rest.size() > own.size() && rest.starts_with(own) && rest[own.size()] == '/')) return nullptr;
        rest.remove_prefix(own.size() + 1);
    }
    FileNode* current = self;
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view piece = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (piece.empty()) continue;
        FileNode* next = nullptr;
        // Children are ordered by size, not name, so each level needs a linear search.
        for (FileNode* child : current->children())
            if (child->name() == piece) {
                next = child;
                break;
            }
        if (!next) return nullptr;
        current = next;
    }
    return current;
}

std::vector<FileNode*> FileNode::ancestors() const {
    std::vector<FileNode*> chain;
    for (auto* node = const_cast<FileNode*>(this); node; node = node->parent()) chain.push_back(node);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

std::vector<FileNode*> FileNode::flattened(bool includeRoot, const ScanControl* control,
                                           const std::unordered_set<std::string>& excluding) const {
    std::vector<FileNode*> result;
    std::vector<FileNode*> stack;
    auto pushChildren = [&stack](const FileNode* node) {
        const auto kids = node->children();
        // Pushed in reverse so that the first child is popped first, which gives pre-order.
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    };
    if (includeRoot) stack.push_back(const_cast<FileNode*>(this));
    else pushChildren(this);
    while (!stack.empty()) {
        FileNode* node = stack.back();
        stack.pop_back();
        if (control && control->cancelled()) return result;
        // Building a path for every node is costly, hence the empty check first. Skipping before
        // pushChildren is what drops the whole subtree.
        if (!excluding.empty() && excluding.contains(node->path())) continue;
        result.push_back(node);
        pushChildren(node);
    }
    return result;
}

} // namespace corvand
