// The keeper suggestion ranks each copy by the signals that say "this one was made from another, or is on its way
// out": an item of one of the user's real Trash folders (a copy there disappears when the Trash is emptied, so it
// must never be the one kept while another exists, and removing it frees nothing the user still has), a name that reads like a copy, a place where copies land on their
// way somewhere else, and a later creation date; the depth and the path only break ties so the choice is the same on
// every run. The rule is a linear scan in which a later node
// replaces the best only when it is strictly better, so equal ranks keep the first node in path order.

#include "duplicates/DuplicateGroup.h"

#include <algorithm>
#include <limits>
#include <regex>
#include <set>
#include <string_view>

#include "common/Paths.h"
#include "common/Text.h"
#include "trash/TrashFolder.h"

namespace corvand {

namespace {

const std::regex& copyPattern() {
    static const std::regex pattern(R"((\scopy(\s\d+)?|\s\(\d+\)|\s-\s(copy|kopie|copie))$|^copy of\s)",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}


// The name without its last extension; a leading dot does not start one (".profile" stays whole).
std::string_view stemOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Negative when `a` is the better keeper, positive when `b` is, 0 when the ranks and paths are equal.
int compareKeepers(const FileNode& a, const KeeperRank& ra, const std::string& pa, const FileNode& b,
                   const KeeperRank& rb, const std::string& pb) {
    if (ra.trashed != rb.trashed) return ra.trashed ? 1 : -1;
    if (ra.copyName != rb.copyName) return ra.copyName ? 1 : -1;
    if (ra.transient != rb.transient) return ra.transient ? 1 : -1;
    // An unknown creation date (0) says nothing about which copy came first.
    if (a.created() != 0 && b.created() != 0 && a.created() != b.created()) return a.created() < b.created() ? -1 : 1;
    if (ra.depth != rb.depth) return ra.depth < rb.depth ? -1 : 1;
    return pa.compare(pb);
}

} // namespace

bool isTransientFolderName(std::string_view lowered) {
    static const std::set<std::string, std::less<>> names = {"downloads", ".trash",          "trash", "caches",
                                                             ".cache",    "tmp",             "temp",
                                                             "temporary items"};
    if (names.contains(lowered)) return true;
    // A per-mount Trash folder of one user: ".Trash-<uid>".
    constexpr std::string_view kOwnTrash = ".trash-";
    if (!lowered.starts_with(kOwnTrash) || lowered.size() == kOwnTrash.size()) return false;
    return std::all_of(lowered.begin() + static_cast<ptrdiff_t>(kOwnTrash.size()), lowered.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

KeeperRank DuplicateGroup::keeperRank(const FileNode& node, const std::vector<std::string>& trashFolders) {
    KeeperRank rank;
    const std::string stem(stemOf(node.name()));
    rank.copyName = std::regex_search(stem, copyPattern());
    const std::string path = node.path();
    size_t start = 0;
    std::vector<std::string_view> parts;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(std::string_view(path).substr(start, slash - start));
        start = slash + 1;
    }
    if (!parts.empty()) parts.pop_back();
    rank.depth = static_cast<int>(parts.size());
    for (std::string_view part : parts)
        if (isTransientFolderName(asciiLowered(part))) rank.transient = true;
    if (!trashFolders.empty()) rank.trashed = isInTrashFiles(cleanupComparisonPath(path), trashFolders);
    return rank;
}

bool DuplicateGroup::inTrash(std::string_view path) const {
    return trashFolders && !trashFolders->empty() && isInTrashFiles(cleanupComparisonPath(path), *trashFolders);
}

bool DuplicateGroup::hasExtraCopies() const {
    size_t outside = 0;
    for (const FileNode* node : nodes)
        if (!inTrash(node->path()) && ++outside == 2) return true;
    return false;
}

const FileNode* DuplicateGroup::suggestedKeeper() const { return suggestedKeeper({}); }

const FileNode* DuplicateGroup::suggestedKeeper(const std::function<bool(const FileNode&)>& passOver) const {
    static const std::vector<std::string> kNoTrash;
    const std::vector<std::string>& trash = trashFolders ? *trashFolders : kNoTrash;
    const FileNode* best = nullptr;
    KeeperRank bestRank;
    std::string bestPath;
    for (const FileNode* node : nodes) {
        if (passOver && passOver(*node)) continue;
        const KeeperRank rank = keeperRank(*node, trash);
        std::string path = node->path();
        if (!best || compareKeepers(*node, rank, path, *best, bestRank, bestPath) < 0) {
            best = node;
            bestRank = rank;
            bestPath = std::move(path);
        }
    }
    return best;
}

int64_t DuplicateGroup::candidateBytes(const std::optional<std::string>& keeping) const {
    std::optional<std::string> kept = keeping;
    if (!kept)
        if (const FileNode* keeper = suggestedKeeper()) kept = keeper->path();
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    int64_t total = 0;
    for (const FileNode* node : nodes) {
        const std::string path = node->path();
        if ((kept && path == *kept) || inTrash(path)) continue;
        const int64_t bytes = std::max<int64_t>(0, node->allocated());
        total = bytes > kMax - total ? kMax : total + bytes;
    }
    return total;
}

std::optional<DuplicateGroup> DuplicateGroup::removing(const RemovedPaths& removed) const {
    if (removed.isEmpty()) return *this;
    DuplicateGroup kept{id, {}, trashFolders};
    for (const FileNode* node : nodes)
        if (!removed.covers(node->path())) kept.nodes.push_back(node);
    if (kept.nodes.size() < 2) return std::nullopt;
    return kept;
}

bool DuplicateGroup::contains(const std::string& path) const {
    return std::any_of(nodes.begin(), nodes.end(), [&](const FileNode* node) { return node->path() == path; });
}

std::string DuplicateGroup::keeperPath(const std::optional<std::string>& kept) const {
    if (kept && contains(*kept) && !inTrash(*kept)) return *kept;
    const FileNode* keeper = suggestedKeeper();
    return keeper ? keeper->path() : std::string();
}

} // namespace corvand
