#pragma once
// A bounded top-N collector: offered any number of elements, it keeps the `limit` best by a total order without ever
// holding more than 4 × limit of them.
//
// Elements are appended unsorted; when 4 × limit are held they are cut to the best `limit` and the worst one kept
// becomes the cut-off, so later elements that are not ahead of it are dropped at once. finish() sorts and cuts a last
// time. Because the order is total, the result is exactly the `limit` best of all elements offered, whatever order
// they came in and however they were split between shortlists that are merged afterwards.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace corvand {

template <typename T, typename Ahead>
class Shortlist {
public:
    // A limit below 1 counts as 1.
    explicit Shortlist(int64_t limit, Ahead ahead = {}) : limit_(static_cast<size_t>(std::max<int64_t>(1, limit))), ahead_(ahead) {}

    void insert(const T& x) {
        if (hasLast_ && !ahead_(x, last_)) return;
        items_.push_back(x);
        if (items_.size() >= 4 * limit_) trim();
    }

    // Inserts every element another shortlist holds, in its stored order; its cut-off is not consulted.
    void merge(const Shortlist& other) {
        for (const T& x : other.items_) insert(x);
    }

    // The best `limit` elements, best first.
    std::vector<T> finish() {
        std::sort(items_.begin(), items_.end(), ahead_);
        if (items_.size() > limit_) items_.resize(limit_);
        return items_;
    }

    const std::vector<T>& items() const noexcept { return items_; }
    size_t limit() const noexcept { return limit_; }
    // The current cut-off: absent until the first trim.
    std::optional<T> last() const { return hasLast_ ? std::optional<T>(last_) : std::nullopt; }

private:
    void trim() {
        std::sort(items_.begin(), items_.end(), ahead_);
        items_.resize(limit_);
        last_ = items_.back();
        hasLast_ = true;
    }

    std::vector<T> items_;
    size_t limit_;
    Ahead ahead_;
    T last_{}; // valid when hasLast_ (a plain member: GCC misreads an optional here as maybe-uninitialised)
    bool hasLast_ = false;
};

// A node's projected bytes with its ordinal: the element of every size-ranked shortlist over a tree.
struct RankedOrdinal {
    int64_t bytes = 0;
    int32_t ordinal = 0;
    bool operator==(const RankedOrdinal&) const = default;
};

// More bytes first; equal bytes earlier in pre-order first.
struct LargerFirst {
    bool operator()(const RankedOrdinal& a, const RankedOrdinal& b) const noexcept {
        return a.bytes != b.bytes ? a.bytes > b.bytes : a.ordinal < b.ordinal;
    }
};

using OrdinalShortlist = Shortlist<RankedOrdinal, LargerFirst>;

} // namespace corvand
