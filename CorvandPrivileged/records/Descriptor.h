#pragma once
// An open file descriptor that closes itself: the one owner of a descriptor opened for a single operation.

#include <unistd.h>

namespace corvand {

// Owns `fd` (a negative value owns nothing) and closes it on destruction; a failing close is ignored, since nothing
// that was read or written through it changes by then. Neither copied nor moved.
struct Descriptor {
    int fd = -1;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

} // namespace corvand
