// Comparing two saved scans.
//
// Paths present in both scans are plain size changes, whatever their identity says (a file replaced in place keeps
// its path). Only paths that vanished from the older scan and paths that appeared in the newer one can be moves: both
// sides are grouped by identity, and an identity held by exactly one vanished and exactly one appeared path makes
// that pair a move. Larger groups (hard links, copies that kept their identity) stay removals and additions, since
// there is no honest way to say which went where. Only a birth time to the nanosecond names a file alone; the other
// identities pair a move only when the size agrees too: a modification time (where no birth time is known; a rename
// keeps it and the size, and a new file written on the reused inode has its own), and the oldest birth times in whole
// seconds, which a file created on the reused inode within that second shares. A move below the minimum is still consumed, so it is not reported
// as a removal and an addition either. Every reported path is distinct, so sorting by (|delta| descending, path)
// gives one order whatever order the maps were visited in.

#include "snapshots/ScanComparison.h"

#include <algorithm>
#include <string_view>

#include "common/Paths.h"
#include "common/StorageError.h"
#include "snapshots/TextIndex.h"

namespace corvand {

std::string ScanChange::status() const {
    if (classification)
        return *classification;
    if (before == 0)
        return "Added";
    if (after == 0)
        return "Removed";
    return delta() >= 1 ? "Grew" : "Shrank";
}

namespace {

int64_t magnitude(int64_t value) noexcept { return value == INT64_MIN ? INT64_MAX : (value < 0 ? -value : value); }

int64_t difference(int64_t before, int64_t after) noexcept {
    int64_t d = 0;
    return __builtin_sub_overflow(after, before, &d) ? (after > before ? INT64_MAX : INT64_MIN) : d;
}

// Slots fetched this many entries ahead of a look-up (see TextIndex::prefetch).
constexpr size_t kAhead = 16;

// Path → entry index of one scan (validated, so every path is there once), with the hash of every path kept so that
// the other scan can look its paths up without hashing them again.
class PathIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    explicit PathIndex(const SavedScan& scan) : index_(scan.entries.size(), PathOf{&scan}) {
        hashes_.reserve(scan.entries.size());
        for (const SavedEntry& entry : scan.entries)
            hashes_.push_back(index_.hashOf(entry.path));
        for (size_t i = 0; i < scan.entries.size(); ++i) {
            if (i + kAhead < hashes_.size())
                index_.prefetch(hashes_[i + kAhead]);
            index_.insert(scan.entries[i].path, static_cast<uint32_t>(i), hashes_[i]);
        }
    }
    PathIndex(const PathIndex&) = delete;
    PathIndex& operator=(const PathIndex&) = delete;

    uint64_t hashOf(size_t entry) const { return hashes_[entry]; }
    void prefetch(uint64_t hash) const { index_.prefetch(hash); }
    // `hash` is the path's hash, as hashOf() of the other index gives it.
    uint32_t find(std::string_view path, uint64_t hash) const { return index_.find(path, hash); }
    bool contains(std::string_view path, uint64_t hash) const { return find(path, hash) != kNone; }

private:
    struct PathOf {
        const SavedScan* scan;
        std::string_view operator()(uint32_t i) const { return scan->entries[i].path; }
    };
    TextIndex<PathOf> index_;
    std::vector<uint64_t> hashes_;
};

// The identities of the paths of one scan that the other scan lacks: how many paths carry each, and the first of
// them; only a count of one can make a move.
// Whether an identity names its file alone, so that a move may also have changed size: a birth time to the
// nanosecond ("<seconds>.<nine digits>"), not a modification time ("m…") nor a birth time in whole seconds (".0").
bool sizeMayChange(std::string_view identity) {
    const std::string_view time = identity.substr(identity.rfind(':') + 1);
    const size_t dot = time.find('.');
    return !time.empty() && time[0] != 'm' && dot != std::string_view::npos && time.size() - dot - 1 == 9;
}

class IdentityGroups {
public:
    struct Group {
        uint32_t entry = 0;
        size_t count = 0;
    };

    // `skipped` flags the entries that take no part (left out of the comparison).
    IdentityGroups(const SavedScan& scan, const PathIndex& own, const PathIndex& other,
                   const std::vector<bool>& skipped)
        : scan_(scan), index_(64, IdentityOf{this}) {
        for (size_t i = 0; i < scan.entries.size(); ++i) {
            if (i + kAhead < scan.entries.size())
                other.prefetch(own.hashOf(i + kAhead));
            const SavedEntry& entry = scan.entries[i];
            if (skipped[i] || !entry.identity || !identifiesFile(*entry.identity) ||
                other.contains(entry.path, own.hashOf(i)))
                continue;
            const auto [number, added] = index_.insert(*entry.identity, static_cast<uint32_t>(groups.size()));
            if (added)
                groups.push_back({static_cast<uint32_t>(i), 0});
            ++groups[number].count;
        }
    }
    IdentityGroups(const IdentityGroups&) = delete;
    IdentityGroups& operator=(const IdentityGroups&) = delete;

    const Group* find(std::string_view identity) const {
        const uint32_t number = index_.find(identity);
        return number == PathIndex::kNone ? nullptr : &groups[number];
    }

    std::vector<Group> groups; // in order of first appearance

private:
    struct IdentityOf {
        const IdentityGroups* self;
        std::string_view operator()(uint32_t g) const { return *self->scan_.entries[self->groups[g].entry].identity; }
    };
    const SavedScan& scan_;
    TextIndex<IdentityOf> index_;
};

} // namespace

ScanComparison compareScans(const SavedScan& older, const SavedScan& newer, int64_t minimum,
                            const ScanControl* control, const LeftOutPath& leftOut) {
    older.validate(control);
    newer.validate(control);
    if (older.root != newer.root || older.onDisk != newer.onDisk || older.version != 1 || newer.version != 1)
        throw StorageError::invalid(kCompareDifferentRoots);
    const auto check = [control] {
        if (control && control->cancelled())
            throw Cancelled();
    };

    const PathIndex before(older);
    const PathIndex after(newer);
    // A path left out counts as handled from the start: no move pairs it and no pass reports it.
    std::vector<bool> handledOld(older.entries.size()), handledNew(newer.entries.size());
    if (leftOut) {
        for (size_t i = 0; i < older.entries.size(); ++i)
            handledOld[i] = leftOut(older.entries[i].path);
        for (size_t i = 0; i < newer.entries.size(); ++i)
            handledNew[i] = leftOut(newer.entries[i].path);
    }
    const IdentityGroups vanished(older, before, after, handledOld);
    const IdentityGroups appeared(newer, after, before, handledNew);

    ScanComparison result;
    const auto passes = [minimum](int64_t from, int64_t to) {
        return minimum == 0 || magnitude(difference(from, to)) >= minimum;
    };
    for (const IdentityGroups::Group& gone : vanished.groups) {
        check();
        if (gone.count != 1)
            continue;
        const IdentityGroups::Group* match = appeared.find(*older.entries[gone.entry].identity);
        if (!match || match->count != 1)
            continue;
        const SavedEntry& from = older.entries[gone.entry];
        const SavedEntry& to = newer.entries[match->entry];
        if (from.bytes != to.bytes && !sizeMayChange(*from.identity))
            continue;
        handledOld[gone.entry] = true;
        handledNew[match->entry] = true;
        if (passes(from.bytes, to.bytes))
            result.changes.push_back({to.path, from.bytes, to.bytes, from.path, "Moved"});
    }
    for (size_t i = 0; i < older.entries.size(); ++i) {
        if (i % 256 == 0)
            check();
        if (i + kAhead < older.entries.size())
            after.prefetch(before.hashOf(i + kAhead));
        const SavedEntry& entry = older.entries[i];
        if (handledOld[i])
            continue;
        const uint32_t other = after.find(entry.path, before.hashOf(i));
        if (other == PathIndex::kNone) {
            if (passes(entry.bytes, 0))
                result.changes.push_back({entry.path, entry.bytes, 0, std::nullopt, "Removed"});
        } else {
            const int64_t now = newer.entries[other].bytes;
            if (now != entry.bytes && passes(entry.bytes, now))
                result.changes.push_back({entry.path, entry.bytes, now, std::nullopt, std::nullopt});
        }
    }
    for (size_t i = 0; i < newer.entries.size(); ++i) {
        if (i % 256 == 0)
            check();
        if (i + kAhead < newer.entries.size())
            before.prefetch(after.hashOf(i + kAhead));
        const SavedEntry& entry = newer.entries[i];
        if (handledNew[i] || before.contains(entry.path, after.hashOf(i)))
            continue;
        if (passes(0, entry.bytes))
            result.changes.push_back({entry.path, 0, entry.bytes, std::nullopt, "Added"});
    }
    std::sort(result.changes.begin(), result.changes.end(), [](const ScanChange& a, const ScanChange& b) {
        const int64_t x = magnitude(difference(a.before, a.after));
        const int64_t y = magnitude(difference(b.before, b.after));
        return x != y ? x > y : a.path < b.path;
    });

    // A location left out of one scan but covered by the other.
    const auto uncoveredBy = [&](const SavedScan& leaving, const SavedScan& other) {
        for (const auto& location : leaving.excluded) {
            const bool alsoOut = std::any_of(other.excluded.begin(), other.excluded.end(),
                                             [&](const std::string& o) { return coversPath(o, location); });
            if (!alsoOut)
                result.uncovered.push_back(location);
        }
    };
    uncoveredBy(older, newer);
    uncoveredBy(newer, older);
    std::sort(result.uncovered.begin(), result.uncovered.end());
    result.uncovered.erase(std::unique(result.uncovered.begin(), result.uncovered.end()), result.uncovered.end());
    return result;
}

} // namespace corvand
