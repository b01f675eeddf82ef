/*
 * Keeps the file of a one-row journal in step with the action it records. The constructor takes
 * the run lock and writes the first row, begin() marks the attempt, and one of three closing
 * methods ends it through close(). All of them change row_ and then call store(), which encodes
 * the whole row and hands it to the writer.
 */
#include "cleanup/ActionJournal.h"

#include <ctime>

#include "cleanup/JournalFolder.h"
#include "common/Json.h"
#include "records/DurableRecord.h"

namespace corvand {

ActionJournal::ActionJournal(std::string kind, std::string target, std::string path, JournalWriter write,
                             std::function<int64_t()> now)
    : path_(std::move(path)), write_(write ? std::move(write) : JournalWriter(&ActionJournal::atomicWrite)) {
    // Taken before the first store(), so that the pending row is already written under the lock.
    // If that write throws, the members built so far are destroyed, the lock object among them.
    lock_ = std::make_unique<JournalRunLock>(path_);
    row_["method"] = std::move(kind);
    row_["original"] = std::move(target);
    row_["date"] = isoDateUtc(now ? now() : static_cast<int64_t>(std::time(nullptr)));
    row_["status"] = "pending";
    store();
}

void ActionJournal::begin() {
    row_["status"] = "attempting";
    store();
}

void ActionJournal::complete(const std::string& detail) {
    close("completed", detail);
}
void ActionJournal::notStarted(const std::string& detail) {
    close("failed", detail);
}
void ActionJournal::uncertain(const std::string& detail) {
    close("unknown", detail);
}

void ActionJournal::close(const char* status, const std::string& detail) {
    row_["status"] = status;
    row_["detail"] = detail;
    store();
    // Reached only when store() did not throw. After a failed closing write the lock object stays
    // until the journal is destroyed or a later close succeeds.
    lock_.reset(); // closed: readers may take it from here
}

// Defined here because the header only declares JournalRunLock, and unique_ptr needs the complete
// type to delete it.
ActionJournal::~ActionJournal() = default;

void ActionJournal::store() {
    write_(encode(row_), path_);
}

std::string ActionJournal::encode(const std::map<std::string, std::string>& row) {
    std::string out = "[\n  {\n";
    bool first = true;
    for (const auto& [key, value] : row) {
        // The comma goes before each pair but the first, so the last pair has none after it, as
        // JSON requires.
        if (!first)
            out += ",\n";
        first = false;
        out += "    ";
        appendJsonString(out, key);
        out += " : ";
        appendJsonTextString(out, value);
    }
    out += "\n  }\n]";
    return out;
}

void ActionJournal::atomicWrite(std::string_view bytes, const std::string& path) {
    DurableRecord::write(bytes, path);
}

std::string actionDidNotStartText(std::string_view kind) {
    return std::string(kind) + " did not start because its recovery record could not be saved.";
}

std::string actionUncertainText(std::string_view kind, std::string_view error) {
    return std::string(kind) +
           " stopped without a saved confirmation. The item may already have changed. Review its current state "
           "before retrying. " +
           std::string(error);
}

std::string actionRecordNotSavedText(std::string_view kind) {
    return std::string(kind) +
           " finished, but its record could not be saved. Review its current state before retrying.";
}

} // namespace corvand
