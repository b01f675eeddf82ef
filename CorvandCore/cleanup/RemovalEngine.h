#pragma once
// The one place where the application deletes files or moves them to the Trash on the user's behalf, with a journal
// written before anything is touched and saved before and after every item.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "cleanup/CleanupValidation.h"
#include "cleanup/CopyGuard.h"
#include "cleanup/RemovalTarget.h"
#include "common/ScanControl.h"
#include "records/DurableLog.h"

namespace corvand {

// The result of one target.
struct RemovalResult {
    enum class Kind : uint8_t {
        deleted, // removed permanently; `bytes` freed
        trashed, // moved to the Trash; `text` is the path inside the Trash
        skipped, // not touched; `text` says why
        failed,  // an attempt was made and did not succeed; `text` is the error
    };
    Kind kind = Kind::skipped;
    std::string text;
    int64_t bytes = 0;

    static RemovalResult deleted(int64_t freed) { return {Kind::deleted, {}, freed}; }
    static RemovalResult trashed(std::string destination) { return {Kind::trashed, std::move(destination), 0}; }
    static RemovalResult skipped(std::string reason) { return {Kind::skipped, std::move(reason), 0}; }
    static RemovalResult failed(std::string error) { return {Kind::failed, std::move(error), 0}; }

    bool succeeded() const noexcept { return kind == Kind::deleted || kind == Kind::trashed; }
    bool operator==(const RemovalResult&) const = default;
};

struct RemovalOutcome {
    RemovalTarget target;
    RemovalResult result;
    // Bytes the removal took off the disk as measured at the item just before it went (a trashed item's reclaimable
    // size, hard links counted once; a deleted item's freed bytes). 0 for an item not removed.
    int64_t removedBytes = 0;
    // A deleted item whose files a process still held open or mapped when it went (RunOptions::stillHeld): its bytes
    // are freed only when that process lets go, and its journal row says so ("freedBytes" 0, "heldBytes").
    bool stillHeld = false;
};

struct RemovalReport {
    std::vector<RemovalOutcome> outcomes; // one per target, in target order
    // Set when a journal write failed during the run: kInterruptedRecord when items were left unattempted, or
    // kRecordNotSaved when every item was handled and only the last write of the record failed.
    std::optional<std::string> interruption;

    // Sum of removedBytes over every outcome (a partly deleted folder freed bytes too), saturating: what the cleanup
    // freed, as measured, never the queued sizes.
    int64_t freedBytes() const noexcept;
    // Paths of the deleted and trashed targets, in outcome order.
    std::vector<std::string> removedPaths() const;
};

inline constexpr const char* kInterruptedRecord =
    "Cleanup stopped because its recovery record could not be saved. Some items may already have changed. Review the "
    "saved record, original paths and Trash before retrying.";
inline constexpr const char* kRecordNotSaved =
    "Cleanup finished, but its record could not be saved. Review the original paths and Trash before retrying.";
inline constexpr const char* kNotAttempted = "Not attempted because the recovery record could not be saved.";
inline constexpr const char* kStoppedBeforeItem = "Stopped before this item.";

// Stores a journal's bytes at an absolute path, replacing the whole file; throws on failure. The default is
// DurableRecord::write; its RecordNotFlushed (renamed into place, folder flush failed) is a failed write.
using JournalWriter = std::function<void(std::string_view bytes, const std::string& path)>;

namespace RemovalEngine {

// Judges and removes one target; never throws. Skips with the policy's text, "It’s no longer there.", "It was replaced
// after you reviewed it.", "It changed after you reviewed it. Scan again to review the new version." or the folder
// review's error; then moves to the Trash (moveToTrash) or deletes (corvand_remove). Only ENOENT and ENOTDIR make an
// item "no longer there"; any other failure to read its stamp skips it with "It couldn’t be checked: " and the
// system's text, a problem to show, never an item to forget. `removedBytes`, when given, receives the bytes measured
// as removed (a trashed item's reclaimable size taken just before the move, a delete's freed bytes, partial ones too).
RemovalResult remove(const RemovalTarget& target, const CleanupContext& context, int64_t* removedBytes = nullptr);

struct RunOptions {
    StampsByPath keepers; // kept duplicates: none may lie inside a target, and each is checked before its targets
    // Per target, in the targets' order: the keepers (paths of `keepers`) that keep a copy of it, checked before it.
    // Empty: every keeper is checked before every target.
    std::vector<std::vector<std::string>> keepersOf;
    // How a keeper's stamp is read again before its targets: the caller bounds it per mount, and throws a StorageError
    // naming the kept copy when its mount does not answer (its targets are then skipped with that text). Empty:
    // FileStamp::read.
    KeeperRead readKeeper;
    // Per target, in the targets' order: the groups it is a copy or version of (mergeCopyGroups already applied). At
    // the moment a target moves, each of its groups must keep one member that stands (copyStandsOnDisk) outside every
    // target of the run and outside every Trash; otherwise the target is skipped with lastCopyRefusalText. Empty, or a
    // size other than the targets': no target is judged this way.
    std::vector<std::vector<CopyGroupPtr>> copiesOf;
    // Whether a member of those groups stands at the moment of a move: the caller bounds the read per mount, and a
    // member whose mount does not answer does not stand (its target is then kept, never left the last copy). Empty:
    // copyStandsOnDisk.
    StandingCopy copyStands;
    std::function<void(size_t index, const RemovalTarget&)> progress; // before each target; may be empty
    // Set: the journal is written whole through it for every change (1 + 2n writes). Empty: the journal is written
    // whole through DurableRecord when the run starts and ends, and each change in between is appended to its
    // progress log (journalLogPath): an item's "attempting" line flushed before the item is touched, its closing line
    // written and flushed with the next item's "attempting" line (or at the end).
    JournalWriter writeJournal;
    DurableLogSeams journalSeams;                                     // tests only: the progress log's flushes
    std::function<int64_t()> now;                                     // the rows' "date"; empty: the real time
    // Asked after each item that was deleted, before its row is closed: true when a process still holds its files open
    // or mapped (RemovalOutcome::stillHeld). Empty: every deleted item's bytes count as freed.
    std::function<bool(const std::string& path)> stillHeld;
    TrashMoveSeams trashSeams;                                        // tests only
    // Runs once on the run's thread after the "pending" journal is saved and before any target: the place for a
    // change that must be recorded before it happens (stopping what launches a target). A returned text skips every
    // target with that text and closes their rows "skipped"; nothing runs when the first save failed.
    std::function<std::optional<std::string>()> afterJournal;
};

// Runs the targets in order with the journal at `journalPath` (absolute; "trash-", "junk-" or "startup-" + UUID +
// ".json" in the support folder). Writes the journal with every row "pending" first: when that write fails it throws
// (the error unchanged) and nothing was touched. Then for each target: "attempting" written; the control's flag,
// the keepers, "a keeper inside the target" and the target's copy groups checked; remove(); the closing row written.
// The journal's lock (JournalRunLock) is held from before the first write until the run returns. A write failing during
// the run stops it: the rest are skipped with kNotAttempted and the report carries an interruption. By default two
// whole writes and one appended, flushed log write per item (two for the first); with a writer, 1 + 2n whole writes.
RemovalReport perform(const std::vector<RemovalTarget>& targets, const std::string& journalPath,
                      const CleanupContext& context, const ScanControl& control, const RunOptions& options = {});

} // namespace RemovalEngine

// The removal journal's rows and bytes, exposed for the engine's callers and tests.
namespace RemovalJournal {

// One row: key → text, written with sorted keys as compact JSON.
using Row = std::map<std::string, std::string>;

// The "pending" row of a target at time `date` (seconds since 1970).
Row pendingRow(const RemovalTarget& target, int64_t date);
// The compact JSON object of a row, keys in sorted order; a value that is not UTF-8 is written as text with U+FFFD
// so the journal always parses, and its bytes are kept under "<key>Raw" (withRawValues) for parseJournalRows.
std::string encodeRow(const Row& row);
// "[\n" + rows joined by ",\n" + "\n]" ("[\n\n]" for none).
std::string assemble(const std::vector<std::string>& encodedRows);

} // namespace RemovalJournal

// ISO 8601 internet date-time in UTC with whole seconds and "Z", e.g. "2026-12-16T11:50:00Z".
std::string isoDateUtc(int64_t secondsSince1970);

} // namespace corvand
