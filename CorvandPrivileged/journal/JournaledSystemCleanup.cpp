// The system clean-up's journal: written before anything is sent, advanced before every batch leaves and after every
// reply, at a cost per item that does not grow with the run.
//
// A run holds thousands of items when every downloaded package is its own item, so neither the helper calls nor the
// journal writes may be per item and whole-file. The requests travel in batches (the helper takes up to
// HelperInput::kMaximumRequests per call and answers one result per request), and the journal file is written whole
// through DurableRecord only twice: with every row "pending" before anything is sent, and with every row as it stands
// when the run stops. Each change in between is one self-checking line appended to the journal's progress log (the
// same lines the application's journal readers fold in: {"check":"<FNV-1a of the rest>","row":"<index>",...}). A
// batch's "attempting" lines are appended and flushed before its request leaves; the previous batch's closing lines
// announce no change, so they wait and go out in the same write and flush. Why a crash at any instant still leaves a
// record the reader understands:
//   - the journal file is only ever replaced whole by a rename, so it is the "pending" array or the final one;
//   - the log only grows, and each write was flushed before the next batch was sent, so a crash can spoil only the
//     last write's lines; the reader stops at the first line that is cut short or fails its check. Nothing announced
//     by a lost "attempting" line was sent, because the request leaves only after the flush returns; a lost closing
//     line leaves its items "attempting", which recovery reads as "may have changed", as it must;
//   - between the final write and the log's removal, folding the log into the final array changes nothing.
// A caller's own writer gets the whole file for every change instead (one write per batch and step).

#include "journal/JournaledSystemCleanup.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

#include "catalog/SystemCatalog.h"
#include "protocol/WireJson.h"
#include "records/DurableRecord.h"

namespace corvand {

namespace {

using Rows = std::vector<wirejson::StringObject>;

constexpr const char* kNoValidReply = "No valid reply was received. This item may already have changed.";
constexpr const char* kAttemptNotSaved = "System cleanup stopped because its recovery record could not be saved. "
                                         "Review the record and original paths before retrying.";
constexpr const char* kResultNotSaved = "System cleanup stopped after an operation because its result could not be "
                                        "saved. Review the record and original paths before retrying.";

std::string journalStatus(PrivilegedResult::Status status) {
    return status == PrivilegedResult::Status::failed ? "unknown" : std::string(rawValue(status));
}

// Where the run's journal is kept and how each change of its rows reaches the disk. Rows [first, last) just changed.
class Store {
public:
    virtual ~Store() = default;
    // The whole journal, before anything is sent. Throws as its writer does; on failure nothing is left.
    virtual void begin(const Rows& rows) = 0;
    // The batch is "attempting": true once that is durable, and only then may its request leave.
    virtual bool attempt(const Rows& rows, size_t first, size_t last) = 0;
    // The batch has its outcomes: false when they could not be saved.
    virtual bool close(const Rows& rows, size_t first, size_t last) = 0;
    // The run stops with `rows`: false when the last outcomes could not be saved.
    virtual bool finish(const Rows& rows) = 0;
};

// The whole file through the caller's writer for every change.
class WholeStore final : public Store {
public:
    WholeStore(const JournaledSystemCleanup::JournalWriter& write, const std::string& path)
        : write_(write), path_(path) {}
    void begin(const Rows& rows) override { write_(wirejson::prettyArray(rows), path_); }
    bool attempt(const Rows& rows, size_t, size_t) override {
        try {
            write_(wirejson::prettyArray(rows), path_);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    // Once a request went out, a record whose bytes are in place is the best account there is.
    bool close(const Rows& rows, size_t, size_t) override {
        try {
            write_(wirejson::prettyArray(rows), path_);
            return true;
        } catch (const RecordNotFlushed&) {
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    bool finish(const Rows&) override { return true; }

private:
    const JournaledSystemCleanup::JournalWriter& write_;
    const std::string& path_;
};

// The whole file through DurableRecord at the start and the end, and a progress log line per change in between.
class LoggedStore final : public Store {
public:
    LoggedStore(const std::string& path, DurableLogSeams seams) : path_(path), seams_(std::move(seams)) {}
    void begin(const Rows& rows) override {
        DurableRecord::write(wirejson::prettyArray(rows), path_);
        try {
            log_.emplace(path_ + ".log", seams_);
        } catch (...) {
            unlink(path_.c_str()); // nothing may be sent without the log: leave no "pending" record behind
            throw;
        }
    }
    bool attempt(const Rows& rows, size_t first, size_t last) override {
        std::string bytes = held_;
        for (size_t i = first; i < last; ++i) bytes += logLine(i, {{"status", rows[i].at("status")}});
        try {
            log_->append(bytes);
        } catch (const std::exception&) {
            return false; // the closing lines stay held for the final write
        }
        held_.clear();
        return true;
    }
    bool close(const Rows& rows, size_t first, size_t last) override {
        for (size_t i = first; i < last; ++i) {
            wirejson::StringObject changed = rows[i];
            for (const char* fixed : {"original", "method", "device", "inode"}) changed.erase(fixed);
            held_ += logLine(i, changed);
        }
        return true;
    }
    bool finish(const Rows& rows) override {
        bool logged = held_.empty();
        if (!logged) {
            try {
                log_->append(held_);
                logged = true;
            } catch (const std::exception&) {
            }
        }
        try {
            DurableRecord::write(wirejson::prettyArray(rows), path_);
        } catch (const RecordNotFlushed&) {
            return true; // the bytes are in place; the log stays beside them
        } catch (const std::exception&) {
            return logged; // the log still holds every change it took, and readers fold it in
        }
        unlink(log_->path().c_str());
        return true;
    }

private:
    static std::string logLine(size_t index, wirejson::StringObject fields) {
        fields["row"] = std::to_string(index);
        std::string body = "{";
        for (const auto& [key, value] : fields) {
            if (body.size() > 1) body += ',';
            wirejson::appendString(body, key);
            body += ':';
            wirejson::appendString(body, value);
        }
        body += '}';
        return "{\"check\":\"" + logLineCheck(body) + "\"," + body.substr(1) + "\n";
    }

    const std::string& path_;
    DurableLogSeams seams_;
    std::optional<DurableLog> log_;
    std::string held_; // closing lines not yet written
};

// The results of one batch, or nothing when the reply is not one result per request, path for path.
std::optional<std::vector<PrivilegedResult>> validReply(const std::vector<PrivilegedRequest>& batch,
                                                        const JournaledSystemCleanup::Send& send) {
    try {
        auto results = decodeResults(send(encode(batch)));
        if (!results || results->size() != batch.size()) return std::nullopt;
        for (size_t i = 0; i < batch.size(); ++i)
            if ((*results)[i].path != batch[i].path) return std::nullopt;
        return results;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

SystemCleanupReport JournaledSystemCleanup::perform(const std::vector<PrivilegedRequest>& requests,
                                                    const std::string& journal, const Send& send) {
    return perform(requests, journal, send, Options{});
}

SystemCleanupReport JournaledSystemCleanup::perform(const std::vector<PrivilegedRequest>& requests,
                                                    const std::string& journal, const Send& send,
                                                    const JournalWriter& write) {
    Options options;
    options.write = write;
    return perform(requests, journal, send, options);
}

SystemCleanupReport JournaledSystemCleanup::perform(const std::vector<PrivilegedRequest>& requests,
                                                    const std::string& journal, const Send& send,
                                                    const Options& options) {
    SystemCleanupReport report;
    if (requests.empty()) return report;
    Rows rows;
    rows.reserve(requests.size());
    for (const auto& request : requests)
        rows.push_back({{"original", request.path},
                        {"method", "system"},
                        {"device", std::to_string(request.device)},
                        {"inode", std::to_string(request.inode)},
                        {"status", "pending"}});
    std::unique_ptr<Store> store;
    if (options.write)
        store = std::make_unique<WholeStore>(options.write, journal);
    else
        store = std::make_unique<LoggedStore>(journal, options.logSeams);
    store->begin(rows); // a failure here is the caller's: nothing was sent

    const size_t batchSize = std::max<size_t>(options.batchSize, 1);
    bool unsavedReply = false; // the outcomes of a batch without a valid reply may not be on disk
    for (size_t first = 0; first < requests.size() && !report.interruption; first += batchSize) {
        const size_t last = std::min(requests.size(), first + batchSize);
        for (size_t i = first; i < last; ++i) rows[i]["status"] = "attempting";
        if (!store->attempt(rows, first, last)) {
            for (size_t i = first; i < last; ++i) rows[i]["status"] = "pending"; // never sent
            report.interruption = kAttemptNotSaved;
            break;
        }
        const std::vector<PrivilegedRequest> batch(requests.begin() + static_cast<std::ptrdiff_t>(first),
                                                   requests.begin() + static_cast<std::ptrdiff_t>(last));
        const auto results = validReply(batch, send);
        if (!results) {
            for (size_t i = first; i < last; ++i) {
                rows[i]["status"] = "unknown";
                rows[i]["detail"] = kNoValidReply;
            }
            unsavedReply = !store->close(rows, first, last);
            const std::string name = splitPath(requests[first].path).name;
            report.interruption =
                last - first == 1
                    ? "System cleanup stopped without a confirmed result for " + name +
                          ". It may already have changed. Review the original path before retrying."
                    : "System cleanup stopped without a confirmed result for " + std::to_string(last - first) +
                          " items, starting with " + name +
                          ". They may already have changed. Review their original paths before retrying.";
            break;
        }
        for (size_t i = first; i < last; ++i) {
            const PrivilegedResult& result = (*results)[i - first];
            report.results.push_back(result);
            rows[i]["status"] = journalStatus(result.status);
            rows[i]["detail"] = result.detail;
            rows[i]["freedBytes"] = std::to_string(result.bytes);
        }
        if (!store->close(rows, first, last)) report.interruption = kResultNotSaved;
    }
    if (!store->finish(rows)) {
        if (!report.interruption) report.interruption = kResultNotSaved;
        else if (report.interruption->starts_with("System cleanup stopped without")) unsavedReply = true;
    }
    if (unsavedReply) *report.interruption += " Its recovery record could not be updated.";
    return report;
}

} // namespace corvand
