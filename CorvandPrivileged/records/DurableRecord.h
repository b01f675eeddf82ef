#pragma once
// Record files whose loss or tearing would leave the user without a trail of a destructive action: every journal of
// both programs and the helper's quarantine manifests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/types.h>

#include "records/ReplacingFile.h"

namespace corvand {

// Ways for tests to reach between the steps of a write or a read. Production code passes none.
struct RecordSeams {
    std::function<int(int fd)> flush;  // instead of fsync: 0 or an errno (the file first, then its folder)
    std::optional<uid_t> owner;        // the owner a read requires instead of the effective user
    std::function<void()> afterRead;   // runs after the bytes were read, before the identity checks
};

// Writes and reads record files. No state; any thread. Every failure is a std::system_error with the errno of the
// failing call (generic category).
class DurableRecord {
public:
    DurableRecord() = delete;

    // The prefix of a write's temporary file, before its UUID (removeLeftoverReplacements finds what a killed write
    // left).
    static constexpr std::string_view kTemporaryPrefix = ".record-";

    // Replaces the file at the absolute `path` whole with `data`, or leaves the old file untouched.
    // Missing folders of the path are created first, one by one relative to the folder above, never through a link.
    // Written by ReplacingFile in the folder opened without links: the bytes go to a temporary ".record-<UUID>" (mode
    // 0600) in the same folder, are flushed, renamed over the last component (a link there is replaced, never
    // followed) and the folder is flushed. Throws ELOOP when a component of the folder's path is a link or changed
    // while it was opened; RecordNotFlushed (thrown when the new record stands but the folder's flush failed) when
    // only the last flush failed; else the errno of the failing call. No temporary file is left behind.
    static void write(std::string_view data, const std::string& path, const RecordSeams& seams = {});

    // The bytes of the regular file at the absolute `path`, opened without following a link anywhere in the path.
    // `maximum` is the largest size accepted, 0 ... INT64_MAX - 1 (else EINVAL).
    // Throws ELOOP when it cannot be opened that way (a link, a missing file); EPERM when it is not a regular file,
    // larger than `maximum`, owned by another user than the effective one, or writable by its group or others; ESTALE
    // when its size, identity or times changed while it was read or the path now names another object.
    static std::string read(const std::string& path, int64_t maximum, const RecordSeams& seams = {});
};

} // namespace corvand
