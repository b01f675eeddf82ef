#pragma once
// Keeping a damaged file aside instead of overwriting it: a settings file, record or library file that cannot be read
// is moved beside itself under a name that says so, so what it held can still be recovered by hand and the program
// goes on with a fresh one. The kept copies are named for the original, so they stay the program's own files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvand {

// "<name>.damaged-<yyyyMMdd-HHmmss>" in UTC for the time `secondsSince1970`; `attempt` above 1 adds "-<attempt>".
std::string damagedCopyName(std::string_view name, int64_t secondsSince1970, int attempt = 1);

// Moves the file at `path` to damagedCopyName() in the same folder, never replacing an existing file (a later attempt
// number is tried instead). Returns the new path, or none when the file could not be moved (it is then left as it is).
std::optional<std::string> setAsideDamagedFile(const std::string& path, int64_t secondsSince1970);

} // namespace corvand
