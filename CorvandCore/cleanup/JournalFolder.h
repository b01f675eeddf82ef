#pragma once
// The reader side of every cleanup journal in the support folder: which are finished, which are not, the history
// folder that keeps the newest finished ones, and the user's "Mark as Reviewed".

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cleanup/CleanupContext.h"

namespace corvand {

// "trash-", "junk-", "startup-", "system-", "action-".
extern const std::array<std::string_view, 5> cleanupJournalPrefixes;
// "pending", "attempting", "unknown": a row without a confirmed outcome.
bool isUnresolvedJournalStatus(std::string_view status) noexcept;

inline constexpr int64_t kJournalReadLimit = 67'108'864;     // 64 MiB per journal
inline constexpr int64_t kJournalListingBytes = 268'435'456; // 256 MiB per listing
inline constexpr int64_t kJournalListingEntries = 4'096;
inline constexpr int64_t kJournalListingUnfinished = 128;
inline constexpr int kCleanupHistoryKeep = 200;
inline constexpr const char* kCleanupHistoryFolder = "Cleanup History";
// The support folder's folder of saved snapshots: the only part of it whose files may become cleanup items.
inline constexpr const char* kSnapshotsFolder = "Snapshots";

// What the contents of one journal say.
enum class JournalState : uint8_t {
    unreadable, // not valid JSON, or not an array of objects whose values are all strings (listed, never archived)
    empty,      // "[]": neither listed nor archived
    unfinished, // some row's "status" is unresolved or missing (listed)
    finished,   // every row has a final status (archived)
};
// Classifies journal bytes (outside input). Pure.
JournalState classifyJournal(std::string_view bytes);

// One row of a journal: key → text.
using JournalRow = std::map<std::string, std::string>;

// Journal values are JSON strings, so a value that is not valid UTF-8 (a file name can be any bytes) is written twice:
// under its key as text with U+FFFD for each invalid byte, for people and for readers that know no better, and under
// rawJournalKey(key) ("<key>Raw") with every byte kept, percent-encoded as in a .trashinfo. Old journals never carry
// the second key and read as they always did.
std::string rawJournalKey(std::string_view key);
// The row with the "<key>Raw" companion added for every value that is not valid UTF-8.
JournalRow withRawValues(const JournalRow& row);

// The rows of a journal (outside input): a JSON array of objects whose values are all strings, each value restored
// from its "<key>Raw" companion when that decodes (the companion itself dropped). Nothing for anything else.
std::optional<std::vector<JournalRow>> parseJournalRows(std::string_view bytes);

// A removal run writes its journal whole only when it starts and when it ends; in between, each change of a row is
// appended to the journal's progress log, journalLogPath(journal), one self-checking line per change and flushed
// before the change it announces is made:
//   {"check":"<16 hex digits>","row":"<index>","status":"attempting"}
//   {"check":"…","row":"<index>","status":"trashed","trash":"…"}
// The check is the FNV-1a hash (64 bits, lower-case hex) of the line's object without its "check" member. A reader
// folds the complete lines whose check holds into the journal's rows, in order, and stops at the first line that is
// not complete or not intact: only the last line can be cut short by a crash, and the change it announced was not
// made. A finished run rewrites its journal with every row final and removes the log.
std::string journalLogPath(std::string_view journal);
// The log line that sets `fields` (string values) on row `index`.
std::string journalLogLine(size_t index, const JournalRow& fields);
// Folds the intact lines of `log` into `rows` (outside input): each sets its keys on its row. Stops at the first line
// that is incomplete, fails its check, is not an object of strings or names a row out of range. Returns how many
// lines it folded.
size_t foldJournalLog(std::vector<JournalRow>& rows, std::string_view log);
// The state of a journal's rows, as classifyJournal tells it from bytes.
JournalState classifyJournalRows(const std::vector<JournalRow>& rows);

// The rows of the journal at `path` (BoundedFile, 64 MiB) with its progress log folded in, or nothing when either
// cannot be read or the journal cannot be understood.
std::optional<std::vector<JournalRow>> readJournalRows(const std::string& path);

// A run holds the lock of its journal, journalLockPath(journal) ("<journal>.lock", flock), from before the journal is
// first written until after it is last touched. Every reader that changes something on the strength of a journal
// (clearing stray Trash records, archiving, "Mark as Reviewed") and the listing of unfinished records passes over a
// journal whose run holds its lock: such a journal is in progress, not interrupted. A run that died holds nothing.
std::string journalLockPath(std::string_view journal);
class JournalRunLock {
public:
    // Creates and takes the lock (waiting for it); throws StorageError unavailable when it cannot.
    explicit JournalRunLock(const std::string& journal);
    ~JournalRunLock();
    JournalRunLock(const JournalRunLock&) = delete;
    JournalRunLock& operator=(const JournalRunLock&) = delete;

private:
    std::string path_;
    int fd_ = -1;
};
// True while a run (of this process or another) holds the journal's lock.
bool journalRunInProgress(const std::string& journal);

// Clears what a crash in the middle of a move to the Trash left behind, for every removal journal ("trash-", "junk-",
// "startup-") directly in `folder`: the .trashinfo records of items whose move never happened
// (dropUnmovedTrashRecords); journals whose run is in progress are passed over. The journals themselves are not
// changed. Returns how many records it removed; never
// throws.
int clearInterruptedTrashMoves(const std::string& folder, const CleanupContext& context);

// What the rows of one journal say happened, for the user who looks at an interrupted cleanup.
struct JournalSummary {
    int64_t items = 0;       // rows
    int64_t trashed = 0;     // "trashed"
    int64_t deleted = 0;     // "deleted"
    int64_t finished = 0;    // any other final status but "skipped" and "failed" (an action's "completed" …)
    int64_t untouched = 0;   // "pending", "skipped", "failed": the item is as it was
    int64_t interrupted = 0; // "attempting": being handled when the run stopped
    int64_t unknown = 0;     // "unknown", or no status
    bool operator==(const JournalSummary&) const = default;
};
JournalSummary summarizeJournal(const std::vector<JournalRow>& rows);
// "301 of 2,000 items were moved to the Trash; 1,699 were not touched." — the counts that are not zero, in the order
// moved, deleted, finished, not touched, being handled, unknown; the first with " of <items>"; numbers grouped.
std::string journalSummarySentence(const JournalSummary& summary);
// The item a row is about: its "original", else "target", else "path" (empty when none).
std::string journalRowItem(const JournalRow& row);
// The state of one row in words: "Moved to the Trash", "Deleted", "Finished", "Not touched", "Skipped: <detail>",
// "Failed, unchanged: <detail>", "Being handled when the cleanup stopped", "Unknown: <detail>".
std::string journalRowState(const JournalRow& row);

// True for a name that starts with a journal prefix and ends in ".json".
bool isCleanupJournalName(std::string_view name) noexcept;

// The unfinished journals directly in `folder` (paths, ascending by plain comparison), led by `folder` itself (the
// limit marker) when the listing stopped at 4,096 entries, 128 listed journals or 256 MiB read. A journal that cannot
// be read (BoundedFile, 64 MiB) or understood is listed. Hidden entries are never listed. Never throws; a folder that
// cannot be listed gives an empty list.
std::vector<std::string> unfinishedCleanupJournals(const std::string& folder);

// Moves every finished journal of `folder` into its "Cleanup History" (created when needed; a same-named file there is
// replaced), then keeps only the newest `keep` ".json" files there (by modification time) once it holds more than
// `keep` entries. Returns how many journals moved. Never throws.
int archiveResolvedCleanupJournals(const std::string& folder, int keep = kCleanupHistoryKeep);

// Moves the given journals into `folder`'s "Cleanup History" whatever they say: only paths directly in `folder` whose
// name starts with a journal prefix; the limit marker and everything else are passed over. Never throws.
void markCleanupJournalsReviewed(const std::vector<std::string>& journals, const std::string& folder);

// A new journal path in `folder`: prefix + a new UUID + ".json".
std::string newJournalPath(const std::string& folder, std::string_view prefix);

// The store's texts.
inline constexpr const char* kRecoveryLimitBanner =
    "Cleanup record review reached its limit. Review the saved-data folder before retrying an interrupted action. "
    "Nothing was retried automatically.";
inline constexpr const char* kRecoveryBanner =
    "An earlier cleanup has an unconfirmed result. Review Interrupted cleanup in Settings → About before retrying. "
    "Nothing was retried automatically.";
// The banner for a new list of records (kRecoveryLimitBanner when it holds `folder`, the limit marker; kRecoveryBanner
// when it is not empty), or nullptr for an empty list.
const char* recoveryBanner(const std::vector<std::string>& records, const std::string& folder);
// The Settings sentence for `count` records (the marker counted): "1 cleanup record did not finish. …" or
// "2 cleanup records did not finish. …", the count in the locale's grouping.
std::string interruptedCleanupSentence(int64_t count);

} // namespace corvand
