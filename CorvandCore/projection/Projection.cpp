// Projection: three linear sweeps over the root's ordinal range.
//
// The range [base, end) of the pre-order index is the root and all its descendants, parents always before their
// children. That makes every per-node question a sweep instead of a tree walk:
//
//   1. Marks (in parallel pieces, each writing only its own slots): per node a byte of flags — 1 its name holds the
//      query, 2 it is an application folder, 4 a file that passes the kind, date and path tests — and for those
//      files their own bytes.
//   2. Inheritance (forwards, so a parent is final before its children): every node takes flags 1 and 2 from its
//      parent, so "some folder above me matched" and "I am inside an application" cost one OR each. Each file is then
//      decided: shown or not.
//   3. Totals (backwards, so children are final before their parents): shown nodes add their bytes and counts to
//      their parent; a folder is shown when it holds a shown file (or, with exclusions alone, whenever it is not
//      excluded).
//
// Removed subtrees are ordinal ranges too: a removed path is found through the tree once per path (batched into a
// trie, so each visited folder's children are read once however many paths point into it) and its whole range
// [k, ends[k]) is flagged.
//
// Memory: the mark bytes become the `shown` list at the end, so a filtered projection peaks at 17 bytes per node
// (8 bytes, 4 + 4 counts, 1 mark/shown) and keeps exactly that.

#include "projection/Projection.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "common/Paths.h"
#include "common/StorageSum.h"
#include "projection/LocaleText.h"
#include "projection/Revision.h"

namespace corvand {
namespace {

enum : uint8_t { kNameHit = 1, kInsideApp = 2, kCandidate = 4, kExcluded = 8, kShown = 16 };

struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// The removed paths as a trie of path components below the root.
struct ExclusionTrie {
    struct Entry {
        std::unordered_map<std::string, int32_t, StringHash, std::equal_to<>> next;
        bool removed = false;
    };
    std::vector<Entry> entries{1};

    void add(std::string_view rest) {
        int32_t at = 0;
        while (!rest.empty()) {
            const auto slash = rest.find('/');
            const std::string_view piece = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
            if (piece.empty()) continue;
            auto found = entries[static_cast<size_t>(at)].next.find(piece);
            if (found == entries[static_cast<size_t>(at)].next.end()) {
                const auto made = static_cast<int32_t>(entries.size());
                entries[static_cast<size_t>(at)].next.emplace(std::string(piece), made);
                entries.emplace_back();
                at = made;
            } else {
                at = found->second;
            }
        }
        entries[static_cast<size_t>(at)].removed = true;
    }
};

// The nodes of `root`'s subtree named by `paths`, found as FileNode::descendant finds them (comparison forms, exact
// component names), but reading each visited folder's children once.
std::vector<const FileNode*> removedNodes(const FileNode* root, const std::unordered_set<std::string>& paths) {
    const std::string own = cleanupComparisonPath(root->path());
    ExclusionTrie trie;
    for (const std::string& path : paths) {
        const std::string wanted = cleanupComparisonPath(path);
        if (wanted == own) {
            trie.entries[0].removed = true;
            continue;
        }
        std::string_view rest = wanted;
        if (own == "/") {
            rest.remove_prefix(1);
        } else {
            if (!(rest.size() > own.size() && rest.starts_with(own) && rest[own.size()] == '/')) continue;
            rest.remove_prefix(own.size() + 1);
        }
        trie.add(rest);
    }
    std::vector<const FileNode*> found;
    std::vector<std::pair<int32_t, const FileNode*>> stack{{0, root}};
    while (!stack.empty()) {
        const auto [at, node] = stack.back();
        stack.pop_back();
        const ExclusionTrie::Entry& entry = trie.entries[static_cast<size_t>(at)];
        if (entry.removed) {
            found.push_back(node); // everything below goes with it
            continue;
        }
        if (entry.next.empty()) continue;
        size_t left = entry.next.size();
        for (const FileNode* child : node->children()) {
            const auto hit = entry.next.find(child->name());
            if (hit == entry.next.end()) continue;
            stack.emplace_back(hit->second, child);
            if (--left == 0) break;
        }
    }
    return found;
}

constexpr int32_t kAhead = 8;

// The node's fields and the first bytes of its name, which follows it.
inline void prefetchNode(const FileNode* node) noexcept {
    __builtin_prefetch(node);
    __builtin_prefetch(reinterpret_cast<const char*>(node) + sizeof(FileNode));
}

bool passesCategory(std::optional<FileKind> category, FileKind kind) noexcept {
    return !category || *category == FileKind::app || *category == kind;
}

} // namespace

Projection Projection::make(FileNode* root, std::string_view query, std::optional<FileKind> category, bool onDisk,
                            ModifiedFilter modified, double now, const ScanControl& control,
                            const std::unordered_set<std::string>& excluding, const Parallelism& parallel) {
    Projection p;
    p.root = root;
    p.onDisk = onDisk;
    p.revision = nextRevision();
    p.tree = TreeIndex::of(root);
    if (!p.tree || root->ordinal() < 0 || root->ordinal() >= p.tree->count() ||
        p.tree->nodes[static_cast<size_t>(root->ordinal())] != root) {
        // An unindexed tree: a projection without members.
        p.tree = nullptr;
        return p;
    }
    const TreeIndex& index = *p.tree;
    p.base = root->ordinal();
    p.end = index.ends[static_cast<size_t>(p.base)];
    const bool filtering = !query.empty() || category || modified != ModifiedFilter::any;
    if (!filtering && excluding.empty()) return p;
    p.whole = false;

    const int32_t base = p.base;
    const auto n = static_cast<size_t>(p.end - p.base);
    FlatList<uint8_t> marks(n, 0);
    p.bytes.assign(n, 0);

    if (!excluding.empty()) {
        for (const FileNode* node : removedNodes(root, excluding)) {
            const int32_t k = node->ordinal();
            if (k < p.base || k >= p.end || index.nodes[static_cast<size_t>(k)] != node) continue;
            const int32_t stop = index.ends[static_cast<size_t>(k)];
            for (int32_t j = k; j < stop; ++j) marks[static_cast<size_t>(j - base)] = kExcluded;
        }
    }

    const TextQuery text(query);
    const bool pathQuery = query.find('/') != std::string_view::npos;
    const bool nameTest = !query.empty() && !pathQuery;

    TreeIndex::inParallel(base, p.end, parallel.pieceSize, [&](int32_t from, int32_t to, int) {
        for (int32_t k = from; k < to; ++k) {
            if (control.cancelled()) return;
            const size_t i = static_cast<size_t>(k - base);
            // Nodes sit in scan order, not pre-order: fetch a few ahead so the walk is not one cache miss per node.
            if (k + kAhead < to) prefetchNode(index.nodes[static_cast<size_t>(k + kAhead)]);
            const FileNode* node = index.nodes[static_cast<size_t>(k)];
            uint8_t m = marks[i];
            if (nameTest && text.contains(node->name())) m |= kNameHit;
            if (index.directories[static_cast<size_t>(k)]) {
                if (node->kind() == FileKind::app) m |= kInsideApp;
            } else if (passesCategory(category, node->kind()) && matches(modified, node->modified(), now) &&
                       (!pathQuery || text.contains(node->path()))) {
                p.bytes[i] = onDisk ? node->allocated() : node->logical();
                m |= kCandidate;
            }
            marks[i] = m;
        }
    }, parallel.effectiveProcessors());

    if (control.cancelled()) {
        std::fill(p.bytes.begin(), p.bytes.end(), 0);
        p.fileCounts.assign(n, 0);
        p.folderCounts.assign(n, 0);
        std::fill(marks.begin(), marks.end(), 0);
        p.shown = std::move(marks);
        return p;
    }

    if (nameTest && text.contains(root->path())) marks[0] |= kNameHit;

    const bool wantsApp = category == FileKind::app;
    for (size_t i = 0; i < n; ++i) {
        const auto k = static_cast<size_t>(base) + i;
        if (i > 0) marks[i] |= marks[static_cast<size_t>(index.parents[k] - base)] & (kNameHit | kInsideApp);
        if (index.directories[k]) continue;
        const uint8_t m = marks[i];
        const bool counted = (m & kCandidate) && ((m & kNameHit) || !nameTest) && ((m & kInsideApp) || !wantsApp);
        if (counted && !(m & kExcluded)) marks[i] |= kShown;
        else p.bytes[i] = 0;
    }

    const bool exclusionsAlone = !filtering;
    p.fileCounts.assign(n, 0);
    p.folderCounts.assign(n, 0);
    for (size_t i = n; i-- > 0;) {
        const auto k = static_cast<size_t>(base) + i;
        const bool directory = index.directories[k];
        const bool excluded = marks[i] & kExcluded;
        const bool visible = directory ? (exclusionsAlone || p.fileCounts[i] > 0) && !excluded : (marks[i] & kShown);
        if (i > 0 && visible) {
            const auto parent = static_cast<size_t>(index.parents[k] - base);
            p.bytes[parent] = saturatingAdd(p.bytes[parent], p.bytes[i]);
            p.fileCounts[parent] += directory ? p.fileCounts[i] : 1;
            if (directory) p.folderCounts[parent] += p.folderCounts[i] + 1;
        }
        marks[i] = visible ? 1 : 0;
    }
    marks[0] = 1;
    p.shown = std::move(marks);
    return p;
}

int32_t Projection::memberOrdinal(const FileNode* node) const noexcept {
    if (!node || !tree) return -1;
    const int32_t k = node->ordinal();
    if (k < base || k >= end || tree->nodes[static_cast<size_t>(k)] != node) return -1;
    return k;
}

int64_t Projection::sizeAt(int32_t ordinal) const noexcept {
    if (whole) {
        const FileNode* node = tree->nodes[static_cast<size_t>(ordinal)];
        return onDisk ? node->allocated() : node->logical();
    }
    return bytes[static_cast<size_t>(ordinal - base)];
}

int64_t Projection::size(const FileNode* node) const noexcept {
    const int32_t k = memberOrdinal(node);
    return k < 0 ? 0 : sizeAt(k);
}

int64_t Projection::files(const FileNode* node) const noexcept {
    const int32_t k = memberOrdinal(node);
    if (k < 0) return 0;
    if (node->isDirectory()) return whole ? node->files() : fileCounts[static_cast<size_t>(k - base)];
    return whole || shown[static_cast<size_t>(k - base)] ? 1 : 0;
}

int64_t Projection::folders(const FileNode* node) const noexcept {
    const int32_t k = memberOrdinal(node);
    if (k < 0 || !node->isDirectory()) return 0;
    return whole ? node->folders() : folderCounts[static_cast<size_t>(k - base)];
}

bool Projection::isVisible(const FileNode* node) const noexcept {
    const int32_t k = memberOrdinal(node);
    return k >= 0 && visibleAt(k);
}

namespace {
// Siblings share their parent's path, so their path order is the byte order of their names.
bool aheadOf(int64_t sizeA, const FileNode* a, int64_t sizeB, const FileNode* b) noexcept {
    if (sizeA != sizeB) return sizeA > sizeB;
    return a->name() < b->name();
}
} // namespace

std::vector<FileNode*> Projection::children(const FileNode* node) const {
    if (!node) return {};
    const auto kids = node->children();
    // The scan leaves children largest on disk first, which is already this order for allocated sizes.
    if (whole && onDisk) return {kids.begin(), kids.end()};
    if (memberOrdinal(node) < 0) return {};
    std::vector<std::pair<int64_t, FileNode*>> ranked;
    ranked.reserve(kids.size());
    for (FileNode* child : kids) {
        const int32_t k = memberOrdinal(child);
        if (k >= 0 && visibleAt(k)) ranked.emplace_back(sizeAt(k), child);
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const auto& a, const auto& b) { return aheadOf(a.first, a.second, b.first, b.second); });
    std::vector<FileNode*> out;
    out.reserve(ranked.size());
    for (const auto& entry : ranked) out.push_back(entry.second);
    return out;
}

FileNode* Projection::firstChild(const FileNode* node) const noexcept {
    if (!node) return nullptr;
    const auto kids = node->children();
    if (whole && onDisk) return kids.empty() ? nullptr : kids.front();
    if (memberOrdinal(node) < 0) return nullptr;
    FileNode* best = nullptr;
    int64_t bestSize = 0;
    for (FileNode* child : kids) {
        const int32_t k = memberOrdinal(child);
        if (k < 0 || !visibleAt(k)) continue;
        const int64_t s = sizeAt(k);
        if (!best || aheadOf(s, child, bestSize, best)) {
            best = child;
            bestSize = s;
        }
    }
    return best;
}

size_t Projection::memoryBytes() const noexcept {
    return bytes.capacity() * sizeof(int64_t) + fileCounts.capacity() * sizeof(int32_t) +
           folderCounts.capacity() * sizeof(int32_t) + shown.capacity();
}

} // namespace corvand
