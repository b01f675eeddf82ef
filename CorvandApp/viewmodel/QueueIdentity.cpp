/*
 * Finds queue items that are one file-system entry, or lie inside a queued folder, by comparing
 * device and inode instead of path text. ContainingFolders builds a path's chain of folder
 * identities by recursion and remembers each one; dropSecondSpellings reads chains of that shape
 * from each item's `within`. It first marks which item every duplicate gives way to, then moves
 * the survivors out, and last hands over the copy groups, an order that must stay because each
 * pass reads what the one before decided.
 */
#include "viewmodel/QueueIdentity.h"

#include <algorithm>
#include <optional>

#include <sys/stat.h>

#include "common/Paths.h"

namespace vellumin {

namespace {

struct IdentityHash {
    size_t operator()(const FolderIdentity& id) const noexcept {
        return std::hash<uint64_t>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
};

// A folder's entry: the folder's identity and the name in it.
struct EntryKey {
    FolderIdentity folder;
    std::string_view name;
    bool operator==(const EntryKey&) const = default;
};

struct EntryHash {
    size_t operator()(const EntryKey& key) const noexcept {
        return IdentityHash()(key.folder) ^ std::hash<std::string_view>()(key.name);
    }
};

} // namespace

const std::vector<FolderIdentity>& ContainingFolders::of(const std::string& path) {
    static const std::vector<FolderIdentity> none;
    if (path == "/" || path.empty())
        return none;
    const std::string folder(corvand::parentPath(path));
    if (const auto found = byFolder_.find(folder); found != byFolder_.end())
        return found->second;
    std::vector<FolderIdentity> chain;
    struct stat s {};
    // For "/a/b/f" the chain is /a/b followed by the chain of /a/b itself, which is /a and "/". A
    // failed stat leaves the chain empty, and that answer is remembered too.
    if (::stat(folder.c_str(), &s) == 0) {
        chain.push_back({static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino)});
        const std::vector<FolderIdentity>& above = of(folder);
        chain.insert(chain.end(), above.begin(), above.end());
    }
    // The returned reference outlives later insertions, since an unordered_map never moves its
    // elements when it grows.
    return byFolder_.emplace(folder, std::move(chain)).first->second;
}

void dropSecondSpellings(std::vector<QueueItem>& working) {
    std::unordered_map<FolderIdentity, size_t, IdentityHash> self;
    self.reserve(working.size());
    for (size_t i = 0; i < working.size(); ++i)
        if (!working[i].within.empty())
            self.emplace(FolderIdentity{working[i].stamp.device, working[i].stamp.inode}, i);
    std::unordered_map<EntryKey, size_t, EntryHash> entries;
    entries.reserve(working.size());
    std::vector<std::optional<size_t>> into(working.size());
    for (size_t i = 0; i < working.size(); ++i) {
        const QueueItem& item = working[i];
        if (item.within.empty())
            continue;
        // The key holds a view of the name, so the paths in `working` must not move while
        // `entries` is in use.
        const auto [same, fresh] =
            entries.emplace(EntryKey{item.within.front(), corvand::lastPathComponent(item.path)}, i);
        if (!fresh) {
            into[i] = same->second;
            continue;
        }
        // Nearest folder first, so the closest queued holder wins; an item is never taken as its
        // own holder.
        for (const FolderIdentity& folder : item.within)
            if (const auto holder = self.find(folder); holder != self.end() && holder->second != i) {
                into[i] = holder->second;
                break;
            }
    }
    // The item kept for each dropped one: followed to one that stays (a holder may itself lie in another).
    auto keeper = [&](size_t i) {
        // With /a, /a/b and /a/b/f queued, item 2 points to 1 and 1 to 0, so this returns 0. The
        // step limit ends a loop.
        for (size_t steps = 0; into[i] && steps <= working.size(); ++steps)
            i = *into[i];
        return i;
    };
    std::vector<QueueItem> kept;
    kept.reserve(working.size());
    // A slot equal to working.size() means the item was dropped.
    std::vector<size_t> slot(working.size(), working.size());
    for (size_t i = 0; i < working.size(); ++i)
        if (!into[i] || into[keeper(i)]) { // the second only for a loop of holders, which a tree of folders never has
            slot[i] = kept.size();
            kept.push_back(std::move(working[i]));
        }
    for (size_t i = 0; i < working.size(); ++i) {
        if (slot[i] != working.size())
            continue;
        const size_t at = slot[keeper(i)];
        for (corvand::CopyGroupPtr& group : working[i].groups) {
            auto& groups = kept[at].groups;
            if (std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.push_back(std::move(group));
        }
    }
    working = std::move(kept);
}

} // namespace vellumin
