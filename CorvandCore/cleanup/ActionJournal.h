#pragma once
// The one-row journal of a single destructive action that goes through no removal engine (stopping a startup item,
// quarantining or restoring one, deleting a local snapshot, removing a downloaded copy).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "cleanup/RemovalEngine.h"

namespace corvand {

class JournalRunLock;

// An action said that it changed nothing. what() is its message.
class ActionNotStarted : public std::exception {
public:
    explicit ActionNotStarted(std::string message) : message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A journal at a fixed path with one row: "date", "detail" (closing write only), "method", "original", "status".
// Every state change updates the row first, then replaces the whole file; when the write throws, the row keeps its
// new values and the error is passed on. A RecordNotFlushed from the default writer is passed on too: for a closing
// write it means the record is in place (take it as saved); any other failure of complete() means the action is done
// but its record is not saved (actionRecordNotSavedText), never that nothing changed.
class ActionJournal {
public:
    // Builds the row ("status" "pending", "date" from `now` or the real time) and writes the file; throws when the
    // write fails (then no journal exists).
    ActionJournal(std::string kind, std::string target, std::string path, JournalWriter write = {},
                  std::function<int64_t()> now = {});

    ~ActionJournal();
    void begin();                               // "attempting"
    void complete(const std::string& detail);   // "completed" + detail
    void notStarted(const std::string& detail); // "failed" + detail
    void uncertain(const std::string& detail);  // "unknown" + detail

    const std::string& path() const noexcept { return path_; }
    const std::map<std::string, std::string>& row() const noexcept { return row_; }

    // The file's bytes for a row: a JSON array of one object, pretty-printed with two-space indentation and " : "
    // between key and value, keys sorted, no final line feed.
    static std::string encode(const std::map<std::string, std::string>& row);
    // DurableRecord::write.
    static void atomicWrite(std::string_view bytes, const std::string& path);

private:
    void close(const char* status, const std::string& detail);
    void store();
    std::string path_;
    JournalWriter write_;
    std::map<std::string, std::string> row_;
    std::unique_ptr<JournalRunLock> lock_; // held from the first write until the row is closed
};

// The store's sentences around a recorded action, for a `kind` such as "Restore startup item".
std::string
actionDidNotStartText(std::string_view kind); // kind + " did not start because its recovery record could not be saved."
std::string actionUncertainText(std::string_view kind,
                                std::string_view error); // the "stopped without a saved confirmation" sentence
// The action confirmed its effect but its closing record could not be saved: kind + " finished, but its record could
// not be saved. Review its current state before retrying." (never reported as "nothing changed").
std::string actionRecordNotSavedText(std::string_view kind);

inline constexpr const char* kActionRecordNotSaved = "The recovery record could not be saved.";
inline constexpr const char* kActionCancelled = "Cancelled before it started.";

} // namespace corvand
