#pragma once
// The application's side of a system junk removal: one request at a time to the helper, under a journal that always
// says how far it got.
//
// Every item is journalled "pending" before anything is sent, "attempting" before its request leaves, and given its
// outcome as soon as the helper confirms it. When the application dies, the helper vanishes or a reply makes no
// sense, the journal shows which item may have changed, and the run stops there. Nothing is retried.
//
// The journal is a pretty-printed JSON array (sorted keys) of one object of strings per request: "original",
// "method" ("system"), "device", "inode", "status" (pending, attempting, removed, quarantined, refused, unknown),
// and with an outcome "detail" and, when confirmed, "freedBytes". A "failed" result is journalled as "unknown".

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/WireRecords.h"

namespace corvand {

struct SystemCleanupReport {
    std::vector<PrivilegedResult> results;   // confirmed results, in request order
    std::optional<std::string> interruption; // why the run stopped early
};

class JournaledSystemCleanup {
public:
    JournaledSystemCleanup() = delete;

    // Sends one RemoveSystemJunk body (a JSON array of one request) and returns the reply; throws on failure.
    using Send = std::function<std::string(const std::string& body)>;
    // Replaces the journal at the path whole; throws on failure.
    using JournalWriter = std::function<void(const std::string& bytes, const std::string& path)>;

    // Runs the requests in order. Throws only when the first version of the journal cannot be written (then nothing
    // was sent). No requests: an empty report and no journal. The journal is written with DurableRecord::write;
    // a write whose bytes are in place but whose folder flush failed counts as written once a request went out.
    static SystemCleanupReport perform(const std::vector<PrivilegedRequest>& requests, const std::string& journal,
                                       const Send& send);
    static SystemCleanupReport perform(const std::vector<PrivilegedRequest>& requests, const std::string& journal,
                                       const Send& send, const JournalWriter& write);
};

} // namespace corvand
