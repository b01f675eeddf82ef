#pragma once
// The application's side of a system junk removal: the requests go to the helper in batches, one batch at a time,
// under a journal that always says how far it got.
//
// Every item is journalled "pending" before anything is sent, "attempting" (with the rest of its batch) before its
// batch leaves, and given its outcome as soon as the helper confirms it. When the application dies, the helper
// vanishes or a reply makes no sense, the journal shows which items may have changed, and the run stops there.
// Nothing is retried.
//
// The journal is a pretty-printed JSON array (sorted keys) of one object of strings per request: "original",
// "method" ("system"), "device", "inode", "status" (pending, attempting, removed, quarantined, refused, unknown),
// and with an outcome "detail" and, when confirmed, "freedBytes". A "failed" result is journalled as "unknown".
// Between the first and the last version of that file, each change is one self-checking line of its progress log
// (the journal's path + ".log"), in the format the application's journal readers fold in.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/HelperInput.h"
#include "protocol/WireRecords.h"
#include "records/DurableLog.h"

namespace corvand {

struct SystemCleanupReport {
    std::vector<PrivilegedResult> results;   // confirmed results, in request order
    std::optional<std::string> interruption; // why the run stopped early
};

class JournaledSystemCleanup {
public:
    JournaledSystemCleanup() = delete;

    // Sends one RemoveSystemJunk body (a JSON array of one batch of requests) and returns the reply; throws on
    // failure.
    using Send = std::function<std::string(const std::string& body)>;
    // Replaces the journal at the path whole; throws on failure.
    using JournalWriter = std::function<void(const std::string& bytes, const std::string& path)>;

    struct Options {
        size_t batchSize = HelperInput::kMaximumRequests; // requests per body (at least 1)
        // Set: the journal is written whole through it for every change (1 + 2 per batch). Empty: the journal is
        // written whole through DurableRecord when the run starts and when it stops, and every change in between is
        // appended to its progress log, one flush per batch.
        JournalWriter write;
        DurableLogSeams logSeams; // tests only: the progress log's flushes
    };

    // Runs the requests in order, in batches. Throws only when the first version of the journal (or its progress
    // log) cannot be written (then nothing was sent and no journal is left). No requests: an empty report and no
    // journal. A reply is valid only when it holds exactly one result per request of its batch, for the same paths
    // in the same order; anything else makes every item of the batch "unknown" and stops the run with an interruption
    // that names the batch's first item and, when it held more, how many it held.
    static SystemCleanupReport perform(const std::vector<PrivilegedRequest>& requests, const std::string& journal,
                                       const Send& send, const Options& options);
    static SystemCleanupReport perform(const std::vector<PrivilegedRequest>& requests, const std::string& journal,
                                       const Send& send);
    static SystemCleanupReport perform(const std::vector<PrivilegedRequest>& requests, const std::string& journal,
                                       const Send& send, const JournalWriter& write);
};

} // namespace corvand
