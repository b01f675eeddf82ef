// The removal engine: one journal per run, saved before and after every item.
//
// The journal is the promise the engine keeps to a user whose computer stops mid-run: before anything is touched every
// row is "pending"; before an item is checked and acted on its row becomes "attempting"; after it, one final status.
// A crash therefore leaves at most one row "attempting" and every later row "pending", and the journal folder's reader
// lists the run as interrupted until every row is final.
//
// Saving a row must cost the same whatever the run's size, or a large clean-up spends its time rewriting its own
// record. So the journal file (a JSON array of string-valued rows) is written whole through DurableRecord only twice:
// with every row "pending" before anything is touched, and with every row final after the last item. Each change in
// between is one self-checking line appended to the journal's progress log, an "attempting" line flushed before the
// change it announces is made (the log's own name is flushed into its folder before the first item). An item's
// closing line announces no change, so it waits and goes out in the same write and flush as the next item's
// "attempting" line: one flush an item. Why a crash at any instant still leaves a record the reader understands:
//   - the journal file is only ever replaced whole by a rename, so it is the "pending" array or the final one, never
//     a mixture;
//   - the log only grows, and every write but the last was flushed before the next was made, so a crash can spoil
//     only the lines of the last write: cut short, never written, or holding stray bytes. The first damaged line's
//     check then fails or it has no end, and the reader folds the lines before it. The change an "attempting" line
//     announced had not been made, because nothing is done before the flush of its line returns; a closing line
//     lost with it leaves its item "attempting", which recovery reads as a crash right after that item's change;
//   - between the final write and the log's removal, folding the log into the final array changes nothing.
// Folded, the rows read exactly as the whole-file journal read at the last flush: closed rows, at most one
// "attempting", then "pending". Callers that pass their own writer get the whole file for every change instead
// (1 + 2n writes), as before.
//
// When a write fails, the run stops: the item whose "attempting" row could not be saved is not touched, and nothing
// after it is. An item already changed keeps its real outcome. If the write that failed was the very last one, every
// item was handled and the report says so ("finished, but its record could not be saved") instead of calling the run
// interrupted. A write whose bytes were renamed into place but whose folder flush failed (RecordNotFlushed) counts as
// failed like any other: it may not survive a power loss, and no item is touched on the strength of such a row.
//
// Freed bytes are measured, not assumed: a trashed item's reclaimable size (hard links counted once, and only when
// every link lies inside it) taken just before the move, a deleted item's bytes as the C remover counted them.

#include "cleanup/RemovalEngine.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>

#include <filewalk/remove.h>
#include <unistd.h>

#include "cleanup/ItemSize.h"
#include "cleanup/JournalFolder.h"
#include "cleanup/ProtectedPlaces.h"
#include "common/Format.h"
#include "common/Json.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/StorageError.h"
#include "records/DurableLog.h"
#include "records/DurableRecord.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"

namespace corvand {

namespace {

int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return std::numeric_limits<int64_t>::max();
    return sum;
}

int64_t realNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Deleting an item of a Trash's files/ also drops its record in info/.
void dropTrashInfo(const std::string& path, const CleanupContext& context) {
    const std::string p = cleanupComparisonPath(path);
    const std::string_view files = parentPath(p);
    if (lastPathComponent(files) != "files" || !isTrashItem(p, context))
        return;
    const std::string info =
        childPath(childPath(parentPath(files), "info"), std::string(lastPathComponent(p)) + ".trashinfo");
    unlink(info.c_str());
}

std::string removalMessage(int error) {
    if (error == ESTALE)
        return "It was replaced after you reviewed it.";
    if (error == EXDEV)
        return "It contains a mounted volume, which Vellumin never enters.";
    return std::strerror(error);
}

RemovalResult removeWith(const RemovalTarget& target, const CleanupContext& context, const TrashMoveSeams& seams,
                         TrashFolderCache* trashes, int64_t* removedBytes) {
    if (removedBytes)
        *removedBytes = 0;
    const SafetyVerdict verdict = SafetyPolicy::evaluate(target.path, target.method, context);
    if (!verdict.isAllowed())
        return RemovalResult::skipped(verdict.reason());

    const StampReading reading = readStamp(target.path);
    if (reading.gone())
        return RemovalResult::skipped("It’s no longer there.");
    if (!reading.stamp)
        return RemovalResult::skipped(std::string("It couldn’t be checked: ") + std::strerror(reading.error) + ".");
    const FileStamp& fresh = *reading.stamp;
    if (fresh.identity() != target.stamp.identity())
        return RemovalResult::skipped("It was replaced after you reviewed it.");
    if (!target.identityOnly && !(fresh == target.stamp))
        return RemovalResult::skipped("It changed after you reviewed it. Scan again to review the new version.");
    // A large folder takes seconds to measure: it is measured first, so that its review is compared right before the
    // move and nothing written meanwhile goes to the Trash unreviewed.
    std::optional<ItemSize> size;
    if (target.method == RemovalMethod::trash) {
        const ScanControl control;
        size = measureReclaimable(target.path, control);
        if (seams.afterMeasure)
            seams.afterMeasure();
    }
    if (target.directoryReview) {
        try {
            target.directoryReview->validate(target.path);
        } catch (const std::exception& error) {
            return RemovalResult::skipped(error.what());
        }
    }

    if (target.method == RemovalMethod::trash) {
        try {
            std::string destination =
                moveToTrash(target.path, target.identityOnly ? fresh : target.stamp, context, seams, trashes);
            if (removedBytes)
                *removedBytes = size->reclaimable;
            return RemovalResult::trashed(std::move(destination));
        } catch (const std::exception& error) {
            return RemovalResult::failed(error.what());
        }
    }

    corvand_removal record{};
    const int result = corvand_remove(target.path.c_str(), target.stamp.device, target.stamp.inode, &record);
    if (removedBytes)
        *removedBytes = record.bytes_freed;
    if (result == 0) {
        dropTrashInfo(target.path, context);
        return RemovalResult::deleted(record.bytes_freed);
    }
    const std::string message = removalMessage(result);
    if (record.files_removed == 0)
        return RemovalResult::failed(message);
    return RemovalResult::failed("Partly removed (" + formatBytes(record.bytes_freed) + " freed): " + message +
                                 ". Some files may be in use.");
}

// The keys a target's outcome sets on its row.
RemovalJournal::Row closing(const RemovalOutcome& outcome) {
    const RemovalResult& result = outcome.result;
    switch (result.kind) {
    case RemovalResult::Kind::deleted:
        // Held open by a process, nothing is freed yet: the bytes come free when it lets go.
        if (outcome.stillHeld)
            return {{"status", "deleted"}, {"freedBytes", "0"}, {"heldBytes", std::to_string(result.bytes)}};
        return {{"status", "deleted"}, {"freedBytes", std::to_string(result.bytes)}};
    case RemovalResult::Kind::trashed:
        return {{"status", "trashed"}, {"trash", result.text}};
    case RemovalResult::Kind::skipped:
        return {{"status", "skipped"}, {"detail", result.text}};
    case RemovalResult::Kind::failed:
        break;
    }
    const auto now = FileStamp::read(outcome.target.path);
    return {{"status", now && *now == outcome.target.stamp ? "failed" : "unknown"}, {"detail", result.text}};
}

// Where a run's journal is kept and how each change of a row reaches the disk.
class JournalStore {
public:
    virtual ~JournalStore() = default;
    // The whole journal, before anything is touched. Throws as its writer does.
    virtual void begin(const std::vector<RemovalJournal::Row>& rows) = 0;
    // Row `index` now reads `row`; `changed` holds the keys that just changed. Throws when it was not saved.
    virtual void save(size_t index, const RemovalJournal::Row& row, const RemovalJournal::Row& changed) = 0;
    // Every row was handed over: the journal file is brought up to date. False when the record could not be closed
    // (it still reads as an unfinished run).
    virtual bool finish(const std::vector<RemovalJournal::Row>& rows) = 0;
};

// The journal file written whole for every change by a caller's writer (tests, and callers that keep their own
// record of each write).
class WholeJournal final : public JournalStore {
public:
    WholeJournal(JournalWriter write, std::string path) : write_(std::move(write)), path_(std::move(path)) {}
    void begin(const std::vector<RemovalJournal::Row>& rows) override {
        encoded_.reserve(rows.size());
        for (const auto& row : rows)
            encoded_.push_back(RemovalJournal::encodeRow(row));
        write_(RemovalJournal::assemble(encoded_), path_);
    }
    void save(size_t index, const RemovalJournal::Row& row, const RemovalJournal::Row&) override {
        encoded_[index] = RemovalJournal::encodeRow(row);
        write_(RemovalJournal::assemble(encoded_), path_);
    }
    bool finish(const std::vector<RemovalJournal::Row>&) override { return true; }

private:
    JournalWriter write_;
    std::string path_;
    std::vector<std::string> encoded_;
};

// The journal written whole through DurableRecord when the run starts and when it ends, and every change in between
// appended to its progress log, so that each item costs two short lines and one flush whatever the run's size.
class LoggedJournal final : public JournalStore {
public:
    LoggedJournal(std::string path, DurableLogSeams seams) : path_(std::move(path)), seams_(std::move(seams)) {}
    void begin(const std::vector<RemovalJournal::Row>& rows) override {
        DurableRecord::write(assembled(rows), path_);
        try {
            log_.emplace(journalLogPath(path_), seams_);
        } catch (...) {
            unlink(path_.c_str()); // nothing may start without its log: leave no "pending" record behind
            throw;
        }
    }
    // An item's closing line is held back and goes out in one write and one flush with the next item's "attempting"
    // line (or at finish): nothing is changed on the strength of a closing line, so it need not be durable on its
    // own. A crash before that flush leaves the item "attempting", as a crash right after its change always could,
    // and recovery reads it so; a crash during it tears at most the last line, and the reader stops at the first
    // damaged line, so the record never shows an item attempting that had not been flushed as such.
    void save(size_t index, const RemovalJournal::Row&, const RemovalJournal::Row& changed) override {
        const auto status = changed.find("status");
        const bool attempting = status != changed.end() && status->second == "attempting";
        if (!attempting && !held_.empty())
            flushHeld();
        held_ += journalLogLine(index, changed);
        if (attempting)
            flushHeld();
    }
    bool finish(const std::vector<RemovalJournal::Row>& rows) override {
        bool logged = true;
        try {
            if (!held_.empty())
                flushHeld();
        } catch (...) {
            logged = false; // the whole journal below may still record the closing rows
        }
        try {
            DurableRecord::write(assembled(rows), path_);
        } catch (...) {
            // The log still holds every change it took, and readers fold it in; without the last closing line that
            // item reads "attempting", and the record stays open.
            return logged;
        }
        unlink(log_->path().c_str());
        return true;
    }

private:
    static std::string assembled(const std::vector<RemovalJournal::Row>& rows) {
        std::vector<std::string> encoded;
        encoded.reserve(rows.size());
        for (const auto& row : rows)
            encoded.push_back(RemovalJournal::encodeRow(row));
        return RemovalJournal::assemble(encoded);
    }
    void flushHeld() {
        std::string bytes = std::move(held_);
        held_.clear();
        log_->append(bytes);
    }
    std::string path_;
    DurableLogSeams seams_;
    std::optional<DurableLog> log_;
    std::string held_; // a closing line not yet written
};

} // namespace

int64_t RemovalReport::freedBytes() const noexcept {
    int64_t total = 0;
    for (const auto& outcome : outcomes)
        total = saturatingAdd(total, std::max<int64_t>(outcome.removedBytes, 0));
    return total;
}

std::vector<std::string> RemovalReport::removedPaths() const {
    std::vector<std::string> paths;
    for (const auto& outcome : outcomes)
        if (outcome.result.succeeded())
            paths.push_back(outcome.target.path);
    return paths;
}

std::string isoDateUtc(int64_t secondsSince1970) {
    const std::time_t time = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                  utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

namespace RemovalJournal {

Row pendingRow(const RemovalTarget& target, int64_t date) {
    return {
        {"original", target.path},
        {"method", std::string(rawValue(target.method))},
        {"reason", target.reason},
        {"expectedBytes", std::to_string(target.expectedBytes)},
        {"device", std::to_string(target.stamp.device)},
        {"inode", std::to_string(target.stamp.inode)},
        {"date", isoDateUtc(date)},
        {"status", "pending"},
    };
}

std::string encodeRow(const Row& row) {
    std::string out = "{";
    // File names need not be UTF-8: such a value is written as text with U+FFFD, and its bytes kept beside it.
    for (const auto& [key, value] : withRawValues(row)) {
        if (out.size() > 1)
            out += ',';
        appendJsonString(out, key);
        out += ':';
        appendJsonTextString(out, value);
    }
    out += '}';
    return out;
}

std::string assemble(const std::vector<std::string>& encodedRows) {
    size_t size = 4;
    for (const auto& row : encodedRows)
        size += row.size() + 2;
    std::string bytes;
    bytes.reserve(size);
    bytes += "[\n";
    for (size_t i = 0; i < encodedRows.size(); ++i) {
        if (i > 0)
            bytes += ",\n";
        bytes += encodedRows[i];
    }
    bytes += "\n]";
    return bytes;
}

} // namespace RemovalJournal

namespace RemovalEngine {

RemovalResult remove(const RemovalTarget& target, const CleanupContext& context, int64_t* removedBytes) {
    return removeWith(target, context, {}, nullptr, removedBytes);
}

RemovalReport perform(const std::vector<RemovalTarget>& targets, const std::string& journalPath,
                      const CleanupContext& context, const ScanControl& control, const RunOptions& options) {
    const int64_t date = options.now ? options.now() : realNow();
    // The mounts are read once per run, not once per item.
    CleanupContext run = context;
    if (!run.mounts)
        run.mounts = std::make_shared<const MountTable>(MountTable::read());
    // The protected places are found again for this run, once, as they stand when it starts; each place come to is a
    // sign of the run's life.
    run.protectedPlaces = ProtectedPlaces::shared(run, false, [&control] { control.alive(); });
    std::vector<RemovalJournal::Row> rows;
    rows.reserve(targets.size());
    for (const auto& target : targets)
        rows.push_back(RemovalJournal::pendingRow(target, date));

    // Held until the run is over, so no reader takes this run's "attempting" row for a crash.
    const JournalRunLock lock(journalPath);
    std::unique_ptr<JournalStore> journal;
    if (options.writeJournal)
        journal = std::make_unique<WholeJournal>(options.writeJournal, journalPath);
    else
        journal = std::make_unique<LoggedJournal>(journalPath, options.journalSeams);
    try {
        journal->begin(rows);
    } catch (const RecordNotFlushed&) {
        // Nothing may start on a record not proven durable; leave no "pending" file that would read as interrupted.
        unlink(journalPath.c_str());
        throw;
    }

    // Sets `changed` on row `index` and saves it; false when the record could not be saved. A row whose flush failed
    // (RecordNotFlushed among them) may vanish with a power loss, so nothing may be done on its strength.
    auto save = [&](size_t index, const RemovalJournal::Row& changed) {
        for (const auto& [key, value] : changed)
            rows[index][key] = value;
        try {
            journal->save(index, rows[index], changed);
        } catch (...) {
            return false;
        }
        return true;
    };

    RemovalReport report;
    report.outcomes.reserve(targets.size());
    if (options.afterJournal) {
        if (const std::optional<std::string> refusal = options.afterJournal()) {
            bool saved = true;
            for (size_t index = 0; index < targets.size(); ++index) {
                report.outcomes.push_back({targets[index], RemovalResult::skipped(*refusal), 0});
                saved = saved && save(index, closing(report.outcomes.back()));
            }
            if (!saved || !journal->finish(rows))
                report.interruption = kRecordNotSaved;
            return report;
        }
    }
    TrashFolderCache trashes;
    // The keepers' comparison forms, once: "a keeper inside the target" is then a lookup, not a pass over them all.
    std::vector<std::string> keeperForms;
    keeperForms.reserve(options.keepers.size());
    for (const auto& [keeper, stamp] : options.keepers)
        keeperForms.push_back(cleanupComparisonPath(keeper));
    const PathSet kept(std::move(keeperForms));
    const bool keepersPerTarget = options.keepersOf.size() == targets.size();
    const KeeperRead readKeeper = options.readKeeper ? options.readKeeper : KeeperRead(FileStamp::read);
    auto validateKeepers = [&](const StampsByPath& keepers) { checkKeeperStamps(keepers, readKeeper); };
    auto checkKeepers = [&](size_t index) {
        if (!keepersPerTarget) {
            validateKeepers(options.keepers);
            return;
        }
        StampsByPath own;
        for (const std::string& keeper : options.keepersOf[index])
            if (const auto found = options.keepers.find(keeper); found != options.keepers.end())
                own.emplace(found->first, found->second);
        if (!own.empty())
            validateKeepers(own);
    };
    // The last-copy rule at the moment of each move: the run's targets are the queue, and the Trash folders are read
    // once per run.
    const bool copiesPerTarget = options.copiesOf.size() == targets.size();
    std::optional<LastCopyCheck> lastCopy;
    if (copiesPerTarget) {
        std::vector<std::string> queued;
        queued.reserve(targets.size());
        for (const RemovalTarget& target : targets)
            queued.push_back(target.path);
        const std::string homeTrash = run.homeTrash.empty() ? run.placeTable().trash : run.homeTrash;
        lastCopy.emplace(queued, trashFolderPaths(run.home, homeTrash, run.uid, *run.mounts));
    }
    auto copyRefusal = [&](size_t index) -> std::optional<std::string> {
        if (!lastCopy || options.copiesOf[index].empty())
            return std::nullopt;
        std::string touched;
        if (const CopyGroup* bare =
                lastCopy->groupLeftWithoutCopy(options.copiesOf[index],
                                               options.copyStands ? options.copyStands : StandingCopy(copyStandsOnDisk),
                                               &touched))
            return lastCopyRefusalText(*bare, targets[index].path);
        return std::nullopt;
    };
    auto stop = [&](size_t from) {
        for (size_t i = from; i < targets.size(); ++i)
            report.outcomes.push_back({targets[i], RemovalResult::skipped(kNotAttempted), 0});
        report.interruption = from < targets.size() ? kInterruptedRecord : kRecordNotSaved;
        return report;
    };

    for (size_t index = 0; index < targets.size(); ++index) {
        const RemovalTarget& target = targets[index];
        if (options.progress)
            options.progress(index, target);
        if (!save(index, {{"status", "attempting"}}))
            return stop(index);

        RemovalOutcome outcome{target, RemovalResult::skipped(kStoppedBeforeItem), 0};
        if (!control.cancelled()) {
            try {
                if (!options.keepers.empty())
                    checkKeepers(index);
                const bool keeperInside = kept.anyInside(cleanupComparisonPath(target.path));
                if (keeperInside)
                    outcome.result = RemovalResult::skipped("Cleanup would remove a duplicate keeper.");
                else if (std::optional<std::string> refusal = copyRefusal(index))
                    outcome.result = RemovalResult::skipped(std::move(*refusal));
                else
                    outcome.result = removeWith(target, run, options.trashSeams, &trashes, &outcome.removedBytes);
                if (outcome.result.kind == RemovalResult::Kind::deleted && options.stillHeld)
                    outcome.stillHeld = options.stillHeld(target.path);
            } catch (const StorageError& error) {
                outcome.result = RemovalResult::skipped(error.message());
            }
        }
        const RemovalJournal::Row changed = closing(outcome);
        report.outcomes.push_back(std::move(outcome));
        if (!save(index, changed))
            return stop(index + 1);
    }
    if (!journal->finish(rows))
        report.interruption = kRecordNotSaved;
    return report;
}

} // namespace RemovalEngine

} // namespace corvand
