/*
 * Maps and unmaps the memory of large lists directly from the system, in whole huge pages, for
 * FlatAllocator to hand out.
 */
#include "projection/FlatList.h"

#include <sys/mman.h>

namespace corvand::flatlist {

namespace {
// Rounds up: 3 MiB becomes 4 MiB, and 2 MiB stays 2 MiB.
size_t rounded(size_t bytes) noexcept { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
} // namespace

void* mapLarge(size_t bytes) {
    const size_t size = rounded(bytes);
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    madvise(memory, size, MADV_HUGEPAGE); // advice only: without huge pages the list still works
    return memory;
}

// Rounds as mapLarge did, so the caller must pass the same byte count for the whole mapping to go.
void unmapLarge(void* pointer, size_t bytes) noexcept { munmap(pointer, rounded(bytes)); }

} // namespace corvand::flatlist
