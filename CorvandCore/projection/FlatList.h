#pragma once
// The storage of per-node lists (one entry per ordinal, millions of entries, made anew for every filter change).
//
// Fresh memory costs a page fault per 4 KiB page on first touch, and a projection of a few million nodes touches
// tens of MiB each time it is made — in a virtual machine the faults alone can cost more than the passes. Lists of
// 2 MiB and more are therefore mapped directly and marked for transparent huge pages, which take one fault per 2 MiB;
// smaller lists use the ordinary heap.

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace corvand {

namespace flatlist {
void* mapLarge(size_t bytes);
void unmapLarge(void* pointer, size_t bytes) noexcept;
inline constexpr size_t kLargeList = size_t{1} << 20; // lists from 1 MiB are mapped, in whole 2 MiB pages
inline constexpr size_t kHugePage = size_t{2} << 20;
} // namespace flatlist

template <typename T>
struct FlatAllocator {
    using value_type = T;

    FlatAllocator() noexcept = default;
    template <typename U>
    FlatAllocator(const FlatAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes >= flatlist::kLargeList) return static_cast<T*>(flatlist::mapLarge(bytes));
        return std::allocator<T>{}.allocate(n);
    }
    void deallocate(T* pointer, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes >= flatlist::kLargeList) flatlist::unmapLarge(pointer, bytes);
        else std::allocator<T>{}.deallocate(pointer, n);
    }

    template <typename U>
    bool operator==(const FlatAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using FlatList = std::vector<T, FlatAllocator<T>>;

} // namespace corvand
