// Comparing two saved scans.
//
// Paths present in both scans are plain size changes, whatever their identity says (a file replaced in place keeps
// its path). Only paths that vanished from the older scan and paths that appeared in the newer one can be moves: both
// sides are grouped by identity, and an identity held by exactly one vanished and exactly one appeared path makes
// that pair a move. Larger groups (hard links, copies that kept their identity) stay removals and additions, since
// there is no honest way to say which went where. A move below the minimum is still consumed, so it is not reported
// as a removal and an addition either. Every reported path is distinct, so sorting by (|delta| descending, path)
// gives one order whatever order the maps were visited in.

#include "snapshots/ScanComparison.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "common/Paths.h"
#include "common/StorageError.h"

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

} // namespace

ScanComparison compareScans(const SavedScan& older, const SavedScan& newer, int64_t minimum,
                            const ScanControl* control) {
    older.validate(control);
    newer.validate(control);
    if (older.root != newer.root || older.onDisk != newer.onDisk || older.version != 1 || newer.version != 1)
        throw StorageError::invalid(kCompareDifferentRoots);
    const auto check = [control] {
        if (control && control->cancelled())
            throw Cancelled();
    };

    std::unordered_map<std::string_view, size_t> before, after; // path → entry index
    before.reserve(older.entries.size());
    after.reserve(newer.entries.size());
    for (size_t i = 0; i < older.entries.size(); ++i)
        before.emplace(older.entries[i].path, i);
    for (size_t i = 0; i < newer.entries.size(); ++i)
        after.emplace(newer.entries[i].path, i);

    // Identity → how many vanished (appeared) paths carry it, and the last of them; only a count of one matters.
    struct Group {
        size_t count = 0;
        size_t index = 0;
    };
    const auto grouped = [](const SavedScan& scan, const std::unordered_map<std::string_view, size_t>& other) {
        std::unordered_map<std::string_view, Group> groups;
        for (size_t i = 0; i < scan.entries.size(); ++i) {
            const SavedEntry& entry = scan.entries[i];
            if (entry.identity && !other.count(entry.path)) {
                Group& group = groups[*entry.identity];
                ++group.count;
                group.index = i;
            }
        }
        return groups;
    };
    const auto vanished = grouped(older, after);
    const auto appeared = grouped(newer, before);

    ScanComparison result;
    const auto passes = [minimum](int64_t from, int64_t to) {
        return minimum == 0 || magnitude(difference(from, to)) >= minimum;
    };
    std::vector<bool> handledOld(older.entries.size()), handledNew(newer.entries.size());
    for (const auto& [identity, gone] : vanished) {
        check();
        if (gone.count != 1)
            continue;
        const auto match = appeared.find(identity);
        if (match == appeared.end() || match->second.count != 1)
            continue;
        const SavedEntry& from = older.entries[gone.index];
        const SavedEntry& to = newer.entries[match->second.index];
        handledOld[gone.index] = true;
        handledNew[match->second.index] = true;
        if (passes(from.bytes, to.bytes))
            result.changes.push_back({to.path, from.bytes, to.bytes, from.path, "Moved"});
    }
    for (size_t i = 0; i < older.entries.size(); ++i) {
        if (i % 256 == 0)
            check();
        const SavedEntry& entry = older.entries[i];
        if (handledOld[i])
            continue;
        const auto other = after.find(entry.path);
        if (other == after.end()) {
            if (passes(entry.bytes, 0))
                result.changes.push_back({entry.path, entry.bytes, 0, std::nullopt, "Removed"});
        } else {
            const int64_t now = newer.entries[other->second].bytes;
            if (now != entry.bytes && passes(entry.bytes, now))
                result.changes.push_back({entry.path, entry.bytes, now, std::nullopt, std::nullopt});
        }
    }
    for (size_t i = 0; i < newer.entries.size(); ++i) {
        if (i % 256 == 0)
            check();
        const SavedEntry& entry = newer.entries[i];
        if (handledNew[i] || before.count(entry.path))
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
