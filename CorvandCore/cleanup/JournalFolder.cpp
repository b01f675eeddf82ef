// The journal folder: which journals are finished, which are not, and where finished ones go.
//
// Every mutating action writes its journal into the support folder before it changes anything, and moves each row to
// a final status as it goes. Reading them back is deliberately simple and bounded: a journal is finished only when it
// is a non-empty JSON array of objects whose values are all strings and no row is "pending", "attempting" or
// "unknown" (a row without a status counts as "unknown"). Anything else — unreadable, malformed, too large, changed
// while read — is listed as unfinished, because a record that cannot be understood is exactly one the user must look
// at. Only finished journals move into "Cleanup History" by themselves; the user's "Mark as Reviewed" moves the
// others. The listing reads at most 4,096 entries, 128 unfinished journals and 256 MiB, and marks an early stop with
// the folder's own path (the limit marker), so a flooded folder can neither stall nor exhaust the application.

#include "cleanup/JournalFolder.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include "cleanup/CleanupValidation.h"
#include "common/Format.h"
#include "common/Json.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/DurableLog.h"
#include "records/DurableRecord.h"
#include "records/Uuid.h"
#include "removal/BoundedFile.h"
#include "trash/TrashInfo.h"

namespace corvand {

// Listing, archiving and "Mark as Reviewed" recognise a journal by these prefixes, so a journal
// whose name starts with none of them is passed over by all three.
const std::array<std::string_view, 5> cleanupJournalPrefixes = {"trash-", "junk-", "startup-", "system-", "action-"};

namespace {

bool hasJournalPrefix(std::string_view name) noexcept {
    return std::any_of(cleanupJournalPrefixes.begin(), cleanupJournalPrefixes.end(),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The entry names of a folder ("." and ".." left out); false when it cannot be listed.
template <typename F> bool forEachName(const std::string& folder, F&& visit) {
    DIR* directory = opendir(folder.c_str());
    if (!directory)
        return false;
    // The name handed to `visit` points into the directory entry and is good only until the next
    // readdir, so a visitor that keeps it must copy it. A visitor returns false to end the walk
    // early, and that still counts as a listed folder.
    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        if (!visit(name))
            break;
    }
    closedir(directory);
    return true;
}

// The progress log of a journal (BoundedFile, 64 MiB), or nothing when there is none; throws when it exists and
// cannot be read.
std::optional<std::string> readJournalLog(const std::string& journal) {
    const std::string log = journalLogPath(journal);
    struct stat s {};
    // Only ENOENT means there is no log. Any other lstat failure goes on to the read, so progress
    // that exists but can't be reached is not taken for a journal without progress.
    if (lstat(log.c_str(), &s) != 0 && errno == ENOENT)
        return std::nullopt;
    return BoundedFile::read(log, kJournalReadLimit);
}

// Reads and classifies one journal with its progress log; `bytesRead` grows by what was read.
JournalState readJournal(const std::string& path, int64_t& bytesRead) {
    try {
        const std::string bytes = BoundedFile::read(path, kJournalReadLimit);
        bytesRead += static_cast<int64_t>(bytes.size());
        const std::optional<std::string> log = readJournalLog(path);
        // Without a log the bytes alone decide. With one, the journal still shows the rows as they
        // were when it was last written whole, so the log must be folded in before the rows are
        // judged.
        if (!log)
            return classifyJournal(bytes);
        bytesRead += static_cast<int64_t>(log->size());
        auto rows = parseJournalRows(bytes);
        if (!rows)
            return JournalState::unreadable;
        foldJournalLog(*rows, *log);
        return classifyJournalRows(*rows);
    } catch (...) {
        return JournalState::unreadable;
    }
}

// Shared by journalLogLine, which writes it, and foldJournalLog, which computes its offsets from
// its length; the two must stay in step.
constexpr std::string_view kCheckHead = "{\"check\":\"";

void archiveCleanupJournal(const std::string& journal, const std::string& history) {
    if (journalRunInProgress(journal))
        return; // the run still writes it
    // An existing history folder is fine. With any other failure the journal stays where it is and
    // will be looked at again on the next pass.
    if (mkdir(history.c_str(), 0700) != 0 && errno != EEXIST)
        return;
    // A lock left by a run that died goes with its journal (nobody holds it any more).
    ::unlink(journalLockPath(journal).c_str());
    // The log first: a journal never sits in the history while its progress stays behind.
    const std::string log = journalLogPath(journal);
    // Both files keep their names, so journalLogPath still finds the log from the journal's new
    // place. A journal without a log simply has nothing to move here.
    std::rename(log.c_str(), childPath(history, lastPathComponent(log)).c_str());
    std::rename(journal.c_str(), childPath(history, lastPathComponent(journal)).c_str());
}

void pruneCleanupHistory(const std::string& history, int keep) {
    std::vector<std::string> names;
    if (!forEachName(history, [&](std::string_view name) {
            names.emplace_back(name);
            return true;
        }))
        return;
    // The count covers every entry of the history, logs included, while the cut further down
    // counts journals only. With `keep` 200, a history of 150 journals and 60 logs passes this
    // check, yet none of its journals is removed.
    if (static_cast<int64_t>(names.size()) <= keep)
        return;
    struct Dated {
        std::string path;
        int64_t seconds;
        int64_t nanoseconds;
    };
    std::vector<Dated> journals;
    for (const auto& name : names) {
        // A name of five characters that ends in ".json" is the bare suffix, which is not a
        // journal.
        if (!std::string_view(name).ends_with(".json") || name.size() == 5)
            continue;
        const std::string path = childPath(history, name);
        struct stat s {};
        if (lstat(path.c_str(), &s) == 0)
            journals.push_back({path, s.st_mtim.tv_sec, s.st_mtim.tv_nsec});
        else
            journals.push_back({path, std::numeric_limits<int64_t>::min(), 0});
    }
    // Newest first, with nanoseconds deciding between journals of the same second.
    std::stable_sort(journals.begin(), journals.end(), [](const Dated& a, const Dated& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.nanoseconds > b.nanoseconds;
    });
    // With `keep` 200 and 203 journals, indexes 200 to 202 go, the three oldest. A negative `keep`
    // acts as 0 and removes them all. Each journal takes its log with it, so no log is left
    // without its journal.
    for (size_t i = static_cast<size_t>(std::max(keep, 0)); i < journals.size(); ++i) {
        unlink(journals[i].path.c_str());
        unlink(journalLogPath(journals[i].path).c_str());
    }
}

} // namespace

// Any other text counts as a final status, even one this code has no words for.
bool isUnresolvedJournalStatus(std::string_view status) noexcept {
    return status == "pending" || status == "attempting" || status == "unknown";
}

std::string rawJournalKey(std::string_view key) {
    return std::string(key) + "Raw";
}

JournalRow withRawValues(const JournalRow& row) {
    JournalRow out = row;
    // The loop walks `row` and adds to `out`, so a companion added here is never visited and never
    // gets a companion of its own.
    for (const auto& [key, value] : row)
        if (!simdjson::validate_utf8(value.data(), value.size()))
            out[rawJournalKey(key)] = percentEncodePath(value);
    return out;
}

// All or nothing: one element that is not an object, or one value that is not a string, rejects
// the whole journal rather than dropping that row, which would shift the indexes the progress log
// refers to.
std::optional<std::vector<JournalRow>> parseJournalRows(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(simdjson::padded_string(bytes)).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    simdjson::dom::array array;
    if (root.get_array().get(array) != simdjson::SUCCESS)
        return std::nullopt;
    std::vector<JournalRow> rows;
    for (simdjson::dom::element element : array) {
        simdjson::dom::object object;
        if (element.get_object().get(object) != simdjson::SUCCESS)
            return std::nullopt;
        JournalRow row;
        for (auto field : object) {
            std::string_view text;
            if (field.value.get_string().get(text) != simdjson::SUCCESS)
                return std::nullopt;
            // The text is copied because simdjson's views point into the parser's own buffers,
            // which end with this call. When an object repeats a key, the last value wins.
            row.insert_or_assign(std::string(field.key), std::string(text));
        }
        // Puts exact bytes back: with "original" and "originalRaw" present, the decoded companion
        // replaces "original" and is then erased. A companion that doesn't decode is erased too,
        // leaving the readable text. A key ending in "Raw" without its base key is kept as an
        // ordinary field.
        for (auto it = row.begin(); it != row.end();) {
            const std::string_view key = it->first;
            const auto base = key.ends_with("Raw") ? row.find(std::string(key.substr(0, key.size() - 3))) : row.end();
            if (base == row.end()) {
                ++it;
                continue;
            }
            if (auto bytesOf = percentDecodePath(it->second))
                base->second = std::move(*bytesOf);
            it = row.erase(it);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<std::vector<JournalRow>> readJournalRows(const std::string& path) {
    try {
        auto rows = parseJournalRows(BoundedFile::read(path, kJournalReadLimit));
        // A log that exists but can't be read throws, and the caller gets nothing instead of rows
        // that lack their latest progress.
        if (rows)
            if (const std::optional<std::string> log = readJournalLog(path))
                foldJournalLog(*rows, *log);
        return rows;
    } catch (...) {
        return std::nullopt;
    }
}

// "trash-1.json" gives "trash-1.json.log", which no longer ends in ".json", so
// isCleanupJournalName never takes a log for a journal.
std::string journalLogPath(std::string_view journal) {
    return std::string(journal) + ".log";
}

std::string journalLogLine(size_t index, const JournalRow& fields) {
    JournalRow piece = withRawValues(fields);
    // Set after the fields are copied, so the index wins over a field that is itself called "row".
    piece["row"] = std::to_string(index);
    std::string body = "{";
    for (const auto& [key, value] : piece) {
        if (body.size() > 1)
            body += ',';
        appendJsonString(body, key);
        body += ':';
        appendJsonTextString(body, value);
    }
    body += '}';
    // The check covers the body with its opening brace, for example
    // {"row":"3","status":"attempting"}. The brace is then dropped, because the check's own head
    // already opens the object. foldJournalLog puts it back before it hashes.
    return std::string(kCheckHead) + logLineCheck(body) + "\"," + body.substr(1) + "\n";
}

// A line is applied only after all its checks have passed, so the rows hold the effect of an
// unbroken run of lines from the start. Later lines overwrite earlier ones: "attempting" followed
// by "trashed" leaves "trashed".
size_t foldJournalLog(std::vector<JournalRow>& rows, std::string_view log) {
    size_t folded = 0;
    size_t start = 0;
    while (start < log.size()) {
        const size_t end = log.find('\n', start);
        if (end == std::string_view::npos)
            break; // cut short
        const std::string_view line = log.substr(start, end - start);
        start = end + 1;
        // The head is 10 characters, the check 16, and the closing quote and comma 2, so the body
        // starts at 28. A line of 28 characters or fewer has no body and ends the fold.
        const size_t bodyAt = kCheckHead.size() + 16 + 2;
        if (line.size() <= bodyAt || !line.starts_with(kCheckHead) || line.substr(bodyAt - 2, 2) != "\",")
            break;
        // Rebuilds the exact text that was hashed. The check is compared before the JSON is
        // parsed, so damaged bytes stop the fold here.
        const std::string body = "{" + std::string(line.substr(bodyAt));
        if (line.substr(kCheckHead.size(), 16) != logLineCheck(body))
            break;
        // Wrapped in brackets to make a journal of one row, so the line follows the same rules as
        // the journal, including the return of exact bytes from "Raw" companions.
        auto parsed = parseJournalRows("[" + body + "]");
        if (!parsed || parsed->size() != 1)
            break;
        JournalRow& piece = parsed->front();
        const auto row = piece.find("row");
        size_t index = 0;
        // The index must use up the whole text, so "2x" ends the fold, and it must name an
        // existing row: in a journal of 2 rows, "2" is already out of range.
        if (row == piece.end() || row->second.empty() ||
            std::from_chars(row->second.data(), row->second.data() + row->second.size(), index).ptr !=
                row->second.data() + row->second.size() ||
            index >= rows.size())
            break;
        // The index only addresses the row. It is removed so that it doesn't become a field of it.
        piece.erase(row);
        for (auto& [key, value] : piece)
            rows[index][key] = std::move(value);
        ++folded;
    }
    return folded;
}

// Must agree with classifyJournal, since readJournal uses this one when there is a log and the
// other when there is none.
JournalState classifyJournalRows(const std::vector<JournalRow>& rows) {
    if (rows.empty())
        return JournalState::empty;
    for (const JournalRow& row : rows) {
        const auto status = row.find("status");
        if (status == row.end() || isUnresolvedJournalStatus(status->second))
            return JournalState::unfinished;
    }
    return JournalState::finished;
}

std::string journalLockPath(std::string_view journal) {
    return std::string(journal) + ".lock";
}

JournalRunLock::JournalRunLock(const std::string& journal) : path_(journalLockPath(journal)) {
    // O_NOFOLLOW refuses a symbolic link in the lock's place, and O_CLOEXEC keeps a program
    // started during the run from inheriting the descriptor and holding the lock after the run has
    // ended.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0 && errno == ENOENT) {
        // The first record of a new support folder: make the folder, as the record's own write would.
        std::error_code ignored;
        // Its error is ignored because the second open fails as well when the folder is still
        // missing, and that failure is the one reported.
        std::filesystem::create_directories(std::string(parentPath(path_)), ignored);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd_ < 0)
        throw StorageError::unavailable("The cleanup record couldn’t be locked: " + std::string(std::strerror(errno)));
    // Waits until any other holder lets go. A signal can interrupt the wait, which is then simply
    // started again.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        // Kept before the close, which may overwrite errno. The close is needed here because a
        // constructor that throws never reaches the destructor.
        const int error = errno;
        ::close(fd_);
        throw StorageError::unavailable("The cleanup record couldn’t be locked: " + std::string(std::strerror(error)));
    }
}

JournalRunLock::~JournalRunLock() {
    // Unlinked while still held: a reader that opened it before sees the lock until the close, then a final journal.
    ::unlink(path_.c_str());
    ::close(fd_);
}

bool journalRunInProgress(const std::string& journal) {
    // Opens without O_CREAT, so asking about a journal leaves no lock file behind. O_NONBLOCK
    // keeps the open from waiting if something other than a regular file, such as a pipe, has that
    // name.
    const int fd = ::open(journalLockPath(journal).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // no run has it, or one finished
    // Asks for a shared lock without waiting, which fails with EWOULDBLOCK while a run holds the
    // exclusive one. flock belongs to the open file, not the process, so a run in this same
    // process is seen too. A lock that is granted here ends with the close.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

int clearInterruptedTrashMoves(const std::string& folder, const CleanupContext& context) {
    std::vector<std::string> journals;
    forEachName(folder, [&](std::string_view name) {
        // Only these three kinds are looked at; "system-" and "action-" journals are left out.
        if (isCleanupJournalName(name) &&
            (name.starts_with("trash-") || name.starts_with("junk-") || name.starts_with("startup-")))
            journals.push_back(childPath(folder, name));
        return static_cast<int64_t>(journals.size()) < kJournalListingEntries;
    });
    int dropped = 0;
    for (const auto& journal : journals) {
        // The "attempting" row of a run in progress is the item being moved right now: its record is not stray.
        if (journalRunInProgress(journal))
            continue;
        // The log is folded in, so a row the log already reports as "trashed" no longer reads
        // "attempting", and its Trash record is left alone.
        const auto rows = readJournalRows(journal);
        if (!rows)
            continue;
        for (const JournalRow& row : *rows)
            if (const auto status = row.find("status"); status != row.end() && status->second == "attempting")
                dropped += dropUnmovedTrashRecords(row, context);
    }
    return dropped;
}

bool isCleanupJournalName(std::string_view name) noexcept {
    return hasJournalPrefix(name) && name.ends_with(".json");
}

JournalState classifyJournal(std::string_view bytes) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(simdjson::padded_string(bytes)).get(root) != simdjson::SUCCESS)
        return JournalState::unreadable;
    simdjson::dom::array rows;
    if (root.get_array().get(rows) != simdjson::SUCCESS)
        return JournalState::unreadable;
    if (rows.size() == 0)
        return JournalState::empty;
    bool unresolved = false;
    // Goes on after the first unresolved row, because a malformed row further down must still make
    // the journal unreadable: [{"status":"pending"},5] is unreadable, not unfinished.
    for (simdjson::dom::element row : rows) {
        simdjson::dom::object object;
        if (row.get_object().get(object) != simdjson::SUCCESS)
            return JournalState::unreadable;
        // A row without a status keeps this value and so counts as unresolved. With a repeated
        // "status" the last one counts, as in parseJournalRows.
        std::string_view status = "unknown";
        for (auto field : object) {
            std::string_view text;
            if (field.value.get_string().get(text) != simdjson::SUCCESS)
                return JournalState::unreadable;
            if (field.key == "status")
                status = text;
        }
        unresolved = unresolved || isUnresolvedJournalStatus(status);
    }
    return unresolved ? JournalState::unfinished : JournalState::finished;
}

std::vector<std::string> unfinishedCleanupJournals(const std::string& folder) {
    std::vector<std::string> listed;
    int64_t seen = 0;
    int64_t bytesRead = 0;
    bool limited = false;
    forEachName(folder, [&](std::string_view name) {
        if (name.starts_with('.'))
            return true; // hidden: writers' temporary files among them
        // Checked before an entry is handled, so exactly 4,096 visible entries are listed without
        // the marker and the 4,097th sets it. The byte total is also tested before a read, so the
        // last journal read can take it past 256 MiB.
        if (seen + 1 > kJournalListingEntries || static_cast<int64_t>(listed.size()) >= kJournalListingUnfinished ||
            bytesRead >= kJournalListingBytes) {
            limited = true;
            return false;
        }
        ++seen;
        if (!isCleanupJournalName(name))
            return true;
        const std::string path = childPath(folder, name);
        // Tested before the read, so a running journal neither appears in the list nor uses up the
        // byte limit.
        if (journalRunInProgress(path))
            return true; // running, not interrupted
        const JournalState state = readJournal(path, bytesRead);
        if (state == JournalState::unreadable || state == JournalState::unfinished)
            listed.push_back(path);
        return true;
    });
    if (limited)
        listed.push_back(folder);
    // The folder's path is the beginning of each path inside it and a shorter prefix sorts first,
    // so the marker ends up at the front.
    std::sort(listed.begin(), listed.end());
    return listed;
}

int archiveResolvedCleanupJournals(const std::string& folder, int keep) {
    const std::string history = childPath(folder, kCleanupHistoryFolder);
    // The names are gathered before anything moves, because renaming entries out of a folder while
    // it is being read can change what readdir still returns.
    std::vector<std::string> names;
    if (!forEachName(folder, [&](std::string_view name) {
            if (isCleanupJournalName(name))
                names.emplace_back(name);
            return true;
        }))
        return 0;
    int moved = 0;
    for (const auto& name : names) {
        const std::string path = childPath(folder, name);
        int64_t ignored = 0;
        // Empty journals stay in the folder along with unfinished and unreadable ones.
        if (readJournal(path, ignored) != JournalState::finished)
            continue;
        archiveCleanupJournal(path, history);
        ++moved;
    }
    // Runs even when nothing moved, so a smaller `keep`, or journals added by "Mark as Reviewed",
    // take effect here.
    pruneCleanupHistory(history, keep);
    return moved;
}

void markCleanupJournalsReviewed(const std::vector<std::string>& journals, const std::string& folder) {
    const std::string standardFolder = normalizedPath(folder);
    const std::string history = childPath(standardFolder, kCleanupHistoryFolder);
    for (const auto& journal : journals) {
        // Both sides are normalized before they are compared, so different spellings of one path
        // still match. The limit marker is the folder itself and is dropped by the next check.
        const std::string path = normalizedPath(journal);
        if (parentPath(path) != standardFolder || path == standardFolder)
            continue;
        // The contents are not read: moving a journal that can't be understood is the purpose of
        // this call. The ".json" ending is not asked for either, unlike in isCleanupJournalName.
        if (!hasJournalPrefix(lastPathComponent(path)))
            continue;
        archiveCleanupJournal(path, history);
    }
}

// Each row adds to exactly one counter besides `items`, so the six others always sum to `items`.
// "pending" is unresolved for the listing but untouched here, because a row becomes "attempting"
// before its item is changed.
JournalSummary summarizeJournal(const std::vector<JournalRow>& rows) {
    JournalSummary summary;
    for (const JournalRow& row : rows) {
        ++summary.items;
        const auto found = row.find("status");
        const std::string_view status = found == row.end() ? std::string_view("unknown") : found->second;
        if (status == "trashed")
            ++summary.trashed;
        else if (status == "deleted")
            ++summary.deleted;
        else if (status == "pending" || status == "skipped" || status == "failed")
            ++summary.untouched;
        else if (status == "attempting")
            ++summary.interrupted;
        else if (status == "unknown")
            ++summary.unknown;
        else
            ++summary.finished;
    }
    return summary;
}

std::string journalSummarySentence(const JournalSummary& summary) {
    struct Part {
        int64_t count;
        const char* singular;
        const char* plural;
    };
    const Part parts[] = {
        {summary.trashed, "was moved to the Trash", "were moved to the Trash"},
        {summary.deleted, "was deleted", "were deleted"},
        {summary.finished, "finished", "finished"},
        {summary.untouched, "was not touched", "were not touched"},
        {summary.interrupted, "was being handled when the cleanup stopped", "were being handled when the cleanup stopped"},
        {summary.unknown, "may have changed", "may have changed"},
    };
    std::string text;
    // With 5 items, 3 trashed and 2 pending, this gives "3 of 5 items were moved to the Trash; 2
    // were not touched." The noun follows the total and the verb follows the part's own count,
    // hence "1 of 5 items was deleted".
    for (const Part& part : parts) {
        if (part.count == 0)
            continue;
        if (text.empty())
            text = formatInteger(part.count) + " of " + formatInteger(summary.items) +
                   (summary.items == 1 ? " item " : " items ") + (part.count == 1 ? part.singular : part.plural);
        else
            text += "; " + formatInteger(part.count) + " " + (part.count == 1 ? part.singular : part.plural);
    }
    return text.empty() ? "It holds no items." : text + ".";
}

std::string journalRowItem(const JournalRow& row) {
    // The first key present decides, even when its text is empty; the later keys are then not
    // tried.
    for (const char* key : {"original", "target", "path"})
        if (const auto found = row.find(key); found != row.end())
            return found->second;
    return {};
}

std::string journalRowState(const JournalRow& row) {
    const auto found = row.find("status");
    const std::string status = found == row.end() ? "unknown" : found->second;
    // Adds the row's "detail" only when there is one: "Skipped" with the detail "in use" becomes
    // "Skipped: in use", and without a detail it stays "Skipped".
    const auto detailOf = [&](const char* head) {
        const auto detail = row.find("detail");
        return detail == row.end() || detail->second.empty() ? std::string(head) : head + (": " + detail->second);
    };
    if (status == "trashed")
        return "Moved to the Trash";
    if (status == "deleted")
        return "Deleted";
    if (status == "pending")
        return "Not touched";
    if (status == "skipped")
        return detailOf("Skipped");
    if (status == "failed")
        return detailOf("Failed, unchanged");
    if (status == "attempting")
        return "Being handled when the cleanup stopped";
    if (status == "unknown")
        return detailOf("Unknown");
    // Reached by any final status without words of its own, matching the `finished` count of
    // summarizeJournal.
    return "Finished";
}

std::string newJournalPath(const std::string& folder, std::string_view prefix) {
    // The UUID keeps a new run from reusing an earlier journal's name, also in the history, where
    // a file of the same name would be replaced.
    return childPath(folder, std::string(prefix) + newUuid() + ".json");
}

const char* recoveryBanner(const std::vector<std::string>& records, const std::string& folder) {
    if (records.empty())
        return nullptr;
    const std::string marker = normalizedPath(folder);
    // One marker is enough to choose the limit text, wherever it stands in the list.
    for (const auto& record : records)
        if (normalizedPath(record) == marker)
            return kRecoveryLimitBanner;
    return kRecoveryBanner;
}

std::string interruptedCleanupSentence(int64_t count) {
    // Only 1 takes the singular, so 0 would read "0 cleanup records".
    return formatInteger(count) + (count == 1 ? " cleanup record" : " cleanup records") +
           " did not finish. Review the saved records and affected files, startup items or snapshots before trying "
           "again. Nothing is retried automatically.";
}

} // namespace corvand
