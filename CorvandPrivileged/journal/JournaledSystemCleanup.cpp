#include "journal/JournaledSystemCleanup.h"

#include "catalog/SystemCatalog.h"
#include "protocol/WireJson.h"
#include "records/DurableRecord.h"

namespace corvand {

namespace {

constexpr const char* kNoValidReply = "No valid reply was received. This item may already have changed.";

// Writes the journal; false when it was not saved.
bool save(const JournaledSystemCleanup::JournalWriter& write, const std::vector<wirejson::StringObject>& rows,
          const std::string& journal) {
    try {
        write(wirejson::prettyArray(rows), journal);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::string journalStatus(PrivilegedResult::Status status) {
    return status == PrivilegedResult::Status::failed ? "unknown" : std::string(rawValue(status));
}

} // namespace

SystemCleanupReport JournaledSystemCleanup::perform(const std::vector<PrivilegedRequest>& requests,
                                                    const std::string& journal, const Send& send) {
    return perform(requests, journal, send, [](const std::string& bytes, const std::string& path) {
        DurableRecord::write(bytes, path);
    });
}

SystemCleanupReport JournaledSystemCleanup::perform(const std::vector<PrivilegedRequest>& requests,
                                                    const std::string& journal, const Send& send,
                                                    const JournalWriter& write) {
    SystemCleanupReport report;
    if (requests.empty()) return report;
    std::vector<wirejson::StringObject> rows;
    for (const auto& request : requests)
        rows.push_back({{"original", request.path},
                        {"method", "system"},
                        {"device", std::to_string(request.device)},
                        {"inode", std::to_string(request.inode)},
                        {"status", "pending"}});
    write(wirejson::prettyArray(rows), journal); // a failure here is the caller's: nothing was sent

    // Once a request went out, a record whose bytes are in place is the best account there is.
    const JournalWriter outcomeWrite = [&write](const std::string& bytes, const std::string& path) {
        try {
            write(bytes, path);
        } catch (const RecordNotFlushed&) {
        }
    };
    for (size_t i = 0; i < requests.size(); ++i) {
        const auto& request = requests[i];
        auto& row = rows[i];
        row["status"] = "attempting";
        if (!save(write, rows, journal)) {
            report.interruption = "System cleanup stopped because its recovery record could not be saved. Review the "
                                  "record and original paths before retrying.";
            return report;
        }
        std::optional<PrivilegedResult> result;
        try {
            const auto results = decodeResults(send(encode(std::vector{request})));
            if (results && results->size() == 1 && (*results)[0].path == request.path) result = (*results)[0];
        } catch (const std::exception&) {
        }
        if (!result) {
            row["status"] = "unknown";
            row["detail"] = kNoValidReply;
            std::string text = "System cleanup stopped without a confirmed result for " + splitPath(request.path).name +
                               ". It may already have changed. Review the original path before retrying.";
            if (!save(outcomeWrite, rows, journal)) text += " Its recovery record could not be updated.";
            report.interruption = text;
            return report;
        }
        report.results.push_back(*result);
        row["status"] = journalStatus(result->status);
        row["detail"] = result->detail;
        row["freedBytes"] = std::to_string(result->bytes);
        if (!save(outcomeWrite, rows, journal)) {
            report.interruption = "System cleanup stopped after an operation because its result could not be saved. "
                                  "Review the record and original paths before retrying.";
            return report;
        }
    }
    return report;
}

} // namespace corvand
