#pragma once
// A set of texts, each known by a 32-bit number, for one pass over the hundreds of thousands of paths and identities
// of a saved scan. The texts stay where they are (entries of a scan); the index holds only an 8-byte slot per text:
// 32 bits of the text's hash and its number. Open addressing with linear probing in one array, so a look-up touches
// one or two cache lines and no node is allocated; texts are compared only when their hash bits agree.

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace corvand {

// `TextOf` maps a number given to insert() back to its text; that text must not change while the index is used.
template <class TextOf> class TextIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    TextIndex(size_t expected, TextOf textOf) : textOf_(std::move(textOf)) { resize(capacityFor(expected)); }

    // The hash find() and insert() use; a caller that has it already may pass it back, and may prefetch() the slot a
    // later look-up will touch while it works on the current one.
    static uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>{}(text); }
    void prefetch(uint64_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }

    // The number inserted with `text`, or kNone.
    uint32_t find(std::string_view text) const { return find(text, hashOf(text)); }
    uint32_t find(std::string_view text, uint64_t hash) const {
        for (size_t i = hash & mask_;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.number == kNone) return kNone;
            if (slot.tag == tagOf(hash) && textOf_(slot.number) == text) return slot.number;
        }
    }

    // Adds `text` with `number` (never kNone) unless an equal text is present. Returns the number now held for the
    // text and whether it was added.
    std::pair<uint32_t, bool> insert(std::string_view text, uint32_t number) {
        return insert(text, number, hashOf(text));
    }
    std::pair<uint32_t, bool> insert(std::string_view text, uint32_t number, uint64_t hash) {
        if ((size_ + 1) * 3 > slots_.size() * 2) grow();
        size_t i = hash & mask_;
        for (;; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.number == kNone) break;
            if (slot.tag == tagOf(hash) && textOf_(slot.number) == text) return {slot.number, false};
        }
        slots_[i] = {tagOf(hash), number};
        ++size_;
        return {number, true};
    }

private:
    struct Slot {
        uint32_t tag = 0;
        uint32_t number = kNone;
    };

    static uint32_t tagOf(uint64_t hash) { return static_cast<uint32_t>(hash >> 32); }
    static size_t capacityFor(size_t count) {
        size_t capacity = 16;
        while (capacity * 2 < count * 3 + 3) capacity *= 2; // at most two thirds full
        return capacity;
    }

    void resize(size_t capacity) {
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        resize(old.size() * 2);
        for (const Slot& slot : old) {
            if (slot.number == kNone) continue;
            size_t i = hashOf(textOf_(slot.number)) & mask_;
            while (slots_[i].number != kNone) i = (i + 1) & mask_;
            slots_[i] = slot;
        }
    }

    TextOf textOf_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t size_ = 0;
};

} // namespace corvand
