/*
 * Each object owns one private anonymous mapping, taken in the constructor and given back in the
 * destructor. Moves hand the mapping over and leave the source empty, so no mapping is released
 * twice.
 */
#include "snapshots/SavedText.h"

#include <algorithm>
#include <new>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace corvand {

namespace {

// Below this a mapping keeps ordinary pages: a huge page would only hold zeros.
constexpr size_t kHugePageFrom = size_t{4} << 20;

} // namespace

SavedText::SavedText(size_t capacity) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and never to zero, which mmap would refuse: with pages of 4,096
    // bytes, 0 becomes 4,096 and 4,097 becomes 8,192.
    const size_t length = (std::max<size_t>(capacity, 1) + page - 1) / page * page;
    void* room = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    if (length >= kHugePageFrom)
        ::madvise(room, length, MADV_HUGEPAGE); // a hint: without it the pages are ordinary ones
    data_ = static_cast<char*>(room);
    capacity_ = length;
}

SavedText::SavedText(SavedText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

SavedText& SavedText::operator=(SavedText&& other) noexcept {
    if (this != &other) {
        // This local takes the current mapping and unmaps it when the block ends; a plain
        // overwrite of data_ would leak it.
        SavedText old(std::move(*this));
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

SavedText::~SavedText() {
    if (data_)
        ::munmap(data_, capacity_);
}

} // namespace corvand
