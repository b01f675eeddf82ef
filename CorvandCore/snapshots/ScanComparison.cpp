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
#include <unordered_set>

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

    std::unordered_map<std::string_view, const SavedEntry*> before, after;
    before.reserve(older.entries.size());
    after.reserve(newer.entries.size());
    for (const auto& entry : older.entries)
        before.emplace(entry.path, &entry);
    for (const auto& entry : newer.entries)
        after.emplace(entry.path, &entry);

    std::unordered_map<std::string_view, std::vector<const SavedEntry*>> vanished, appeared;
    for (const auto& entry : older.entries)
        if (entry.identity && !after.count(entry.path))
            vanished[*entry.identity].push_back(&entry);
    for (const auto& entry : newer.entries)
        if (entry.identity && !before.count(entry.path))
            appeared[*entry.identity].push_back(&entry);

    ScanComparison result;
    const auto passes = [minimum](int64_t from, int64_t to) {
        return minimum == 0 || magnitude(difference(from, to)) >= minimum;
    };
    std::unordered_set<std::string_view> handledOld, handledNew;
    for (const auto& [identity, gone] : vanished) {
        check();
        if (gone.size() != 1)
            continue;
        const auto match = appeared.find(identity);
        if (match == appeared.end() || match->second.size() != 1)
            continue;
        const SavedEntry& from = *gone.front();
        const SavedEntry& to = *match->second.front();
        handledOld.insert(from.path);
        handledNew.insert(to.path);
        if (passes(from.bytes, to.bytes))
            result.changes.push_back({to.path, from.bytes, to.bytes, from.path, "Moved"});
    }
    for (const auto& entry : older.entries) {
        check();
        if (handledOld.count(entry.path))
            continue;
        const auto other = after.find(entry.path);
        if (other == after.end()) {
            if (passes(entry.bytes, 0))
                result.changes.push_back({entry.path, entry.bytes, 0, std::nullopt, "Removed"});
        } else if (other->second->bytes != entry.bytes && passes(entry.bytes, other->second->bytes)) {
            result.changes.push_back({entry.path, entry.bytes, other->second->bytes, std::nullopt, std::nullopt});
        }
    }
    for (const auto& entry : newer.entries) {
        check();
        if (handledNew.count(entry.path) || before.count(entry.path))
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
