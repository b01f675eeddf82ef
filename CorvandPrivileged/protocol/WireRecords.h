#pragma once
// The value records that cross the bus between the application and the root helper as JSON, and their coding.
//
// Encoding writes one object per record whose keys are exactly the field names; an absent optional has no key.
// Decoding is strict, because the helper reads what any local process sent: every required key present with a value
// of its type, integers as JSON integers that fit (no fraction, no exponent, no sign for the unsigned fields), the
// enumerations by their raw values, no key twice; an optional key may be missing or null; unknown keys are ignored.
// A decoding either gives every record whole or fails as a whole. The decoders are pure functions over a byte string.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SystemCategory.h"

namespace corvand {

// One item the application asks the helper to act on, as the application found it.
struct PrivilegedRequest {
    std::string path;               // absolute path of the item
    uint64_t device = 0;            // st_dev when it was found
    uint64_t inode = 0;             // st_ino when it was found
    std::optional<int64_t> size;    // st_size when it was found
    std::optional<double> modified; // st_mtim: seconds + nanoseconds / 1e9
    std::optional<double> changed;  // st_ctim, computed the same way

    bool operator==(const PrivilegedRequest&) const = default;
};

// The outcome of one item.
struct PrivilegedResult {
    enum class Status { removed, quarantined, refused, failed };

    std::string path;                    // the item, the snapshot name, or where a restored file went
    Status status = Status::refused;
    std::string detail;                  // user-facing explanation; empty on success ("Restored" after a restore)
    int64_t bytes = 0;                   // bytes freed, or the size of a quarantined unit file
    std::optional<std::string> location; // where a quarantined file was put (or was to go)

    bool operator==(const PrivilegedResult&) const = default;
};

// One system junk item the helper's scan found.
struct SystemItem {
    std::string path;
    SystemCategory category = SystemCategory::systemCaches;
    int64_t allocated = 0;
    int64_t reclaimable = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    double modified = 0; // whole seconds of st_mtim

    bool operator==(const SystemItem&) const = default;
};

// The helper's answer to a system junk scan: the items it found, and whether it stopped at its time limit before it had
// looked everywhere (then more may be there). A scan that finished is written as the bare array of its items, as
// older helpers answer every scan; one that stopped is the object {"items":[...],"stopped":true}. The reader takes
// both; in the object "stopped" may be missing or null (not stopped) and unknown keys are ignored.
struct SystemScanReply {
    std::vector<SystemItem> items;
    bool stopped = false;

    bool operator==(const SystemScanReply&) const = default;
};

// "removed", "quarantined", "refused", "failed".
std::string_view rawValue(PrivilegedResult::Status status);
std::optional<PrivilegedResult::Status> resultStatus(std::string_view text);

std::string encode(const PrivilegedRequest& request);
std::string encode(const PrivilegedResult& result);
std::string encode(const SystemItem& item);
std::string encode(const std::vector<PrivilegedRequest>& requests);
std::string encode(const std::vector<PrivilegedResult>& results);
std::string encode(const std::vector<SystemItem>& items);
std::string encode(const SystemScanReply& reply);

std::optional<PrivilegedRequest> decodeRequest(std::string_view bytes);
std::optional<PrivilegedResult> decodeResult(std::string_view bytes);
std::optional<std::vector<PrivilegedRequest>> decodeRequests(std::string_view bytes);
std::optional<std::vector<PrivilegedResult>> decodeResults(std::string_view bytes);
std::optional<std::vector<SystemItem>> decodeSystemItems(std::string_view bytes);
std::optional<SystemScanReply> decodeSystemScan(std::string_view bytes);

// The helper's answer to ListQuarantinedLaunchJobs: a JSON array of the paths of the files it holds in quarantine,
// each once. The reader takes exactly that: an array of at most kMaximumQuarantinedPaths strings, each an absolute
// path HelperInput::acceptablePath passes (a path repeated is kept once); anything else is nothing. The writer leaves
// out what the reader would refuse and stops at the limit.
inline constexpr size_t kMaximumQuarantinedPaths = 1'000;
std::string encodeQuarantinedPaths(const std::vector<std::string>& paths);
std::optional<std::vector<std::string>> decodeQuarantinedPaths(std::string_view bytes);

// Hashes over every field, consistent with ==: an absent optional hashes differently from any present value.
size_t hashValue(const PrivilegedRequest& request);
size_t hashValue(const PrivilegedResult& result);
size_t hashValue(const SystemItem& item);

} // namespace corvand
