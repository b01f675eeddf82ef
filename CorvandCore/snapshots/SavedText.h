#pragma once
// Room for the text of a saved scan while it is written or read: one anonymous mapping of fixed capacity that asks
// for huge pages once it is large, so filling tens of megabytes takes a few dozen page faults instead of thousands.
// Capacity that is never written costs nothing, so a writer may take room for the worst case. Bytes past the size
// read as zero up to the capacity (rounded up to whole pages), which gives the reader its padding.

#include <cstddef>
#include <string_view>

namespace corvand {

class SavedText {
public:
    SavedText() = default;
    // Throws std::bad_alloc when the room cannot be mapped.
    explicit SavedText(size_t capacity);
    SavedText(SavedText&& other) noexcept;
    SavedText& operator=(SavedText&& other) noexcept;
    SavedText(const SavedText&) = delete;
    SavedText& operator=(const SavedText&) = delete;
    ~SavedText();

    char* data() noexcept { return data_; }
    const char* data() const noexcept { return data_; }
    size_t size() const noexcept { return size_; }
    // What may be read from data(): at least the capacity asked for.
    size_t capacity() const noexcept { return capacity_; }
    std::string_view view() const noexcept { return {data_, size_}; }
    // The size after bytes were written up to `size` (at most the capacity).
    void setSize(size_t size) noexcept { size_ = size; }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

} // namespace corvand
