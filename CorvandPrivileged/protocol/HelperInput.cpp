/*
 * Checks what arrives at the helper against fixed limits before it is used, and builds the
 * refusals sent back. Sizes are checked before decoding, and one unacceptable path rejects the
 * whole body.
 */
#include "protocol/HelperInput.h"

namespace corvand::HelperInput {

bool acceptablePath(std::string_view path) {
    // An embedded NUL would make C calls see a shorter path than the one checked: "/a\0b" would be
    // opened as "/a".
    return path.size() <= kMaximumPathBytes && path.find('\0') == std::string_view::npos;
}

std::optional<std::vector<PrivilegedRequest>> removalRequests(std::string_view body) {
    if (body.size() >= kRemovalBodyLimit) return std::nullopt;
    auto requests = decodeRequests(body);
    if (!requests || requests->size() > kMaximumRequests) return std::nullopt;
    for (const auto& request : *requests)
        if (!acceptablePath(request.path)) return std::nullopt;
    return requests;
}

std::optional<PrivilegedRequest> quarantineRequest(std::string_view body) {
    if (body.size() > kQuarantineBodyLimit) return std::nullopt;
    auto request = decodeRequest(body);
    if (!request || !acceptablePath(request->path)) return std::nullopt;
    return request;
}

bool acceptableSnapshotNames(const std::vector<std::string>& names) {
    if (names.size() > kMaximumSnapshotNames) return false;
    for (const auto& name : names)
        if (name.size() > kMaximumSnapshotNameBytes) return false;
    return true;
}

PrivilegedResult invalidQuarantineReply() {
    return {.path = "", .status = PrivilegedResult::Status::refused, .detail = "Invalid request.", .bytes = 0};
}

// Keeps the number and order of the paths, duplicates included, as JournaledSystemCleanup demands
// of a valid reply.
std::vector<PrivilegedResult> refusedResults(const std::vector<std::string>& paths, std::string_view detail) {
    std::vector<PrivilegedResult> results;
    results.reserve(paths.size());
    for (const auto& path : paths)
        results.push_back({.path = path, .status = PrivilegedResult::Status::refused, .detail = std::string(detail)});
    return results;
}

} // namespace corvand::HelperInput
