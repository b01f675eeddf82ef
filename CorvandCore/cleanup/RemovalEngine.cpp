// The removal engine: one journal per run, rewritten before and after every item.
//
// The journal is the promise the engine keeps to a user whose computer stops mid-run: before anything is touched every
// row is "pending"; before an item is checked and acted on its row becomes "attempting"; after it, one final status.
// A crash therefore leaves at most one row "attempting" and every later row "pending", and the journal folder's reader
// lists the run as interrupted until every row is final. Each write replaces the whole file through DurableRecord
// (temporary file, flush, rename, folder flush), so the file is valid JSON at every moment; only the rows changed
// since the last write are encoded again. A run of n items writes the file 1 + 2n times, and those durable writes
// are its floor: everything else per item (one policy check, one stamp, one measurement, one move) is a handful of
// system calls.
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

#include <filewalk/remove.h>
#include <unistd.h>

#include "cleanup/ItemSize.h"
#include "cleanup/JournalFolder.h"
#include "common/Format.h"
#include "common/Json.h"
#include "common/Paths.h"
#include "common/StorageError.h"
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
    if (target.directoryReview) {
        try {
            target.directoryReview->validate(target.path);
        } catch (const std::exception& error) {
            return RemovalResult::skipped(error.what());
        }
    }

    if (target.method == RemovalMethod::trash) {
        const ScanControl control;
        const ItemSize size = measureReclaimable(target.path, control);
        try {
            std::string destination =
                moveToTrash(target.path, target.identityOnly ? fresh : target.stamp, context, seams, trashes);
            if (removedBytes)
                *removedBytes = size.reclaimable;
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

void closeRow(RemovalJournal::Row& row, const RemovalOutcome& outcome) {
    const RemovalResult& result = outcome.result;
    switch (result.kind) {
    case RemovalResult::Kind::deleted:
        row["status"] = "deleted";
        row["freedBytes"] = std::to_string(result.bytes);
        break;
    case RemovalResult::Kind::trashed:
        row["status"] = "trashed";
        row["trash"] = result.text;
        break;
    case RemovalResult::Kind::skipped:
        row["status"] = "skipped";
        row["detail"] = result.text;
        break;
    case RemovalResult::Kind::failed: {
        const auto now = FileStamp::read(outcome.target.path);
        row["status"] = now && *now == outcome.target.stamp ? "failed" : "unknown";
        row["detail"] = result.text;
        break;
    }
    }
}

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
    const JournalWriter write =
        options.writeJournal
            ? options.writeJournal
            : JournalWriter([](std::string_view bytes, const std::string& path) { DurableRecord::write(bytes, path); });
    const int64_t date = options.now ? options.now() : realNow();
    // The mounts are read once per run, not once per item.
    CleanupContext run = context;
    if (!run.mounts)
        run.mounts = std::make_shared<const MountTable>(MountTable::read());
    std::vector<RemovalJournal::Row> rows;
    std::vector<std::string> encoded;
    rows.reserve(targets.size());
    encoded.reserve(targets.size());
    for (const auto& target : targets) {
        rows.push_back(RemovalJournal::pendingRow(target, date));
        encoded.push_back(RemovalJournal::encodeRow(rows.back()));
    }

    try {
        write(RemovalJournal::assemble(encoded), journalPath);
    } catch (const RecordNotFlushed&) {
        // Nothing may start on a record not proven durable; leave no "pending" file that would read as interrupted.
        unlink(journalPath.c_str());
        throw;
    }

    // Saves row `index` again; false when the record could not be saved.
    auto save = [&](size_t index) {
        encoded[index] = RemovalJournal::encodeRow(rows[index]);
        try {
            write(RemovalJournal::assemble(encoded), journalPath);
        } catch (...) {
            // RecordNotFlushed too: a row whose folder flush failed may vanish with a power loss, so nothing may be
            // done on its strength.
            return false;
        }
        return true;
    };

    RemovalReport report;
    report.outcomes.reserve(targets.size());
    if (options.afterJournal) {
        if (const std::optional<std::string> refusal = options.afterJournal()) {
            for (size_t index = 0; index < targets.size(); ++index) {
                report.outcomes.push_back({targets[index], RemovalResult::skipped(*refusal), 0});
                closeRow(rows[index], report.outcomes.back());
                encoded[index] = RemovalJournal::encodeRow(rows[index]);
            }
            try {
                write(RemovalJournal::assemble(encoded), journalPath);
            } catch (const RecordNotFlushed&) {
            } catch (...) {
                report.interruption = kRecordNotSaved;
            }
            return report;
        }
    }
    TrashFolderCache trashes;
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
        rows[index]["status"] = "attempting";
        if (!save(index))
            return stop(index);

        RemovalOutcome outcome{target, RemovalResult::skipped(kStoppedBeforeItem), 0};
        if (!control.cancelled()) {
            try {
                if (!options.keepers.empty())
                    validateCleanup({}, options.keepers, {}, run);
                const std::string t = cleanupComparisonPath(target.path);
                bool keeperInside = false;
                for (const auto& [keeper, stamp] : options.keepers) {
                    const std::string k = cleanupComparisonPath(keeper);
                    keeperInside = keeperInside || coversPath(t, k);
                }
                outcome.result = keeperInside
                                     ? RemovalResult::skipped("Cleanup would remove a duplicate keeper.")
                                     : removeWith(target, run, options.trashSeams, &trashes, &outcome.removedBytes);
            } catch (const StorageError& error) {
                outcome.result = RemovalResult::skipped(error.message());
            }
        }
        closeRow(rows[index], outcome);
        report.outcomes.push_back(std::move(outcome));
        if (!save(index))
            return stop(index + 1);
    }
    return report;
}

} // namespace RemovalEngine

} // namespace corvand
