/*
 * Fills 16 bytes from the kernel, overwrites the version and variant bits, and prints the bytes as
 * hexadecimal groups.
 */
#include "records/Uuid.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <sys/random.h>

namespace corvand {

std::string newUuid() {
    std::array<unsigned char, 16> bytes{};
    size_t filled = 0;
    while (filled < bytes.size()) {
        // A signal may cut the call short or fail it with EINTR, so the loop asks for the rest.
        const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<size_t>(n);
    }
    // Byte 6 keeps its low four bits, byte 8 its low six: 0xAB becomes 0x4B, and 0xFF becomes
    // 0xBF.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

} // namespace corvand
