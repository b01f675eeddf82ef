#pragma once
// Random identifiers for file names nobody else picks: temporary records, quarantine folders.

#include <string>

namespace corvand {

// A new random (version 4) UUID in its standard 36-character text form, upper-case hexadecimal with hyphens.
// Throws std::system_error when the system has no randomness to give.
std::string newUuid();

} // namespace corvand
