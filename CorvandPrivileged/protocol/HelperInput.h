#pragma once
// What the helper accepts as the argument of each method, checked before anything else happens, and the fixed replies
// it gives instead. Every check is a pure function over the bytes received; whatever any caller sends is hostile.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/WireRecords.h"

namespace corvand::HelperInput {

inline constexpr size_t kRemovalBodyLimit = 4'000'000;   // bytes; a body of this size or more is refused
inline constexpr size_t kQuarantineBodyLimit = 65'536;   // bytes; a body of this size is still accepted
inline constexpr size_t kMaximumRequests = 128;          // per removal call
inline constexpr size_t kMaximumPathBytes = 4'096;       // UTF-8 bytes of any path
inline constexpr size_t kMaximumSnapshotNames = 128;     // per deletion call
inline constexpr size_t kMaximumSnapshotNameBytes = 64;

// The reply to an invalid removal or deletion body, and to one that cannot be encoded: the whole call is refused.
inline constexpr std::string_view kRefusedBatch = "[]";
// The detail of a refusal because another mutation holds the helper's gate.
inline constexpr std::string_view kBusyDetail = "Another system action is still running. This request was not queued.";
// The detail of a refusal because the helper already has as many calls under way as it takes; reads refused for the
// same reason get it as the message of a LimitsExceeded bus error.
inline constexpr std::string_view kOverloadedDetail =
    "The system helper is busy with other requests. This request was not queued; try again in a moment.";
// The detail of a refusal because polkit did not authorise the caller.
inline constexpr std::string_view kNotAuthorizedDetail = "This action was not authorized. Nothing was changed.";

// The requests of a removal body: fewer than kRemovalBodyLimit bytes, an array of requests, at most
// kMaximumRequests, every path acceptable. Anything else: nothing.
std::optional<std::vector<PrivilegedRequest>> removalRequests(std::string_view body);
// The one request of a quarantine body of at most kQuarantineBodyLimit bytes with an acceptable path, or nothing.
std::optional<PrivilegedRequest> quarantineRequest(std::string_view body);
// True for a path of at most kMaximumPathBytes bytes without a NUL character.
bool acceptablePath(std::string_view path);
// True for at most kMaximumSnapshotNames names of at most kMaximumSnapshotNameBytes bytes each.
bool acceptableSnapshotNames(const std::vector<std::string>& names);

// The reply to an invalid quarantine body: a refused result with an empty path and "Invalid request.".
PrivilegedResult invalidQuarantineReply();
// One refused result with `detail` for each path, nothing changed.
std::vector<PrivilegedResult> refusedResults(const std::vector<std::string>& paths, std::string_view detail);

} // namespace corvand::HelperInput
