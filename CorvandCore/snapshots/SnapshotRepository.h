#pragma once
// The library of saved scans: one JSON file per snapshot in a private folder, and the only code that touches it.
//
// Files in the folder: "<ID>.json" (a published snapshot, 0600), ".snapshot-<UUID>" (the staging file of a save in
// progress, removed at its end) and ".mutation.lock" (the cross-process lock, left in place). Listing reads with hard
// bounds and never fails because of one bad file: each becomes an issue. Every change runs under a HelperMutationGate
// on ".mutation.lock", which refuses at once instead of waiting, and a new file appears only through linkat from its
// staging name (renameat2 RENAME_NOREPLACE where the file system has no hard links), so an existing file is never
// replaced. No operation rewrites or deletes a library file except remove(), which moves it to the Trash.
//
// Not thread-safe: the application runs one repository on its own serial worker, one call at a time.

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "cleanup/RemovalEngine.h"
#include "common/FileStamp.h"
#include "common/ScanControl.h"
#include "snapshots/SavedScan.h"
#include "snapshots/SavedText.h"
#include "snapshots/ScanComparison.h"

namespace corvand {

struct SnapshotLimits {
    int64_t fileBytes = 0x4000000;       // largest snapshot file read or written
    int64_t entries = 250000;            // most files of one snapshot
    int64_t libraryFiles = 128;          // most snapshot files examined and kept
    int64_t libraryBytes = 0x10000000;   // most bytes read while listing, and the most the library may total
    int64_t directoryItems = 1024;       // most visible items examined in the folder
    int64_t captureNodes = 1000000;      // most tree nodes visited while saving
};

struct SnapshotSummary {
    std::string id;
    double date = 0;
    std::string root;
    bool onDisk = true;
    int64_t total = 0;
    int64_t fileCount = 0;
    bool partial = false;
    int64_t entryCount = 0;
    std::string source; // the library file's path
    FileStamp stamp;    // of that file when it was read or published

    bool operator==(const SnapshotSummary&) const = default;
};

struct SnapshotLibrary {
    std::vector<SnapshotSummary> snapshots; // newest first
    std::vector<std::string> issues;        // "<file name>: <reason>", then the closing note when limited
    bool limited = false; // the listing was cut by a limit, or a file not named like a snapshot failed
};

inline constexpr const char* kSnapshotLimitedIssue =
    "Some snapshots could not be loaded within the library limits. Their files were preserved.";
inline constexpr const char* kSnapshotChanged = "The snapshot changed. Refresh the library before using it.";
inline constexpr const char* kSnapshotGateBusy =
    "Another app process is changing the snapshot library. Try again when it finishes.";
inline constexpr const char* kSnapshotExportInside = "Export outside the snapshot library to preserve saved versions.";
inline constexpr const char* kSnapshotNotDirectory =
    "The snapshot library must be a real directory, not a symbolic link.";

// What a read or a write of a user's file tells as it goes, on the calling thread: after each step done (the path
// resolved, the file opened or created, each piece of at most 64 KiB read or written, the file flushed and put in
// place), with the file's bytes done so far. A caller that bounds the call by silence takes each call as a sign that
// the file system still answers, so a large file on a share that answers slowly is read or written to its end. May be
// empty.
using SnapshotFileProgress = std::function<void(int64_t bytes)>;

class SnapshotRepository {
public:
    // `removal` is the context of remove()'s move to the Trash; `writeJournal` its journal writer (empty:
    // DurableRecord::write). Limits out of range are a programming error (abort).
    SnapshotRepository(std::string folder, SnapshotLimits limits, CleanupContext removal,
                       JournalWriter writeJournal = {});

    const std::string& folder() const noexcept { return folder_; }
    const SnapshotLimits& limits() const noexcept { return limits_; }

    SnapshotLibrary library(const ScanControl* control = nullptr) const;
    // Saves the scan (leaving out `excluding`) and returns its summary.
    SnapshotSummary capture(const ScanResult& result, bool onDisk, const std::set<std::string>& excluding,
                            const ScanControl* control = nullptr);
    // Copies a user's snapshot file into the library under its own id: read() of the file, then importText().
    SnapshotSummary importFile(const std::string& path, const ScanControl* control = nullptr);
    // Copies a snapshot's text, already read from the user's file (read()), into the library under its own id. Only
    // the library is touched, so a caller reads a file on a drive that may not answer apart from this.
    SnapshotSummary importText(const SavedText& bytes, const ScanControl* control = nullptr);
    // The saved scan of a listed summary, after proving its file is unchanged.
    SavedScan contents(const SnapshotSummary& summary, const ScanControl* control = nullptr) const;
    // The changes between two listed snapshots, leaving out the program's own files (OwnFiles of the removal
    // context's home, its support folder and this library).
    ScanComparison compare(const SnapshotSummary& older, const SnapshotSummary& newer,
                           const ScanControl* control = nullptr) const;
    // Writes a freshly encoded copy to `target`, which must lie outside the library (links resolved): contents(),
    // then exportScan().
    void exportTo(const SnapshotSummary& summary, const std::string& target, const ScanControl* control = nullptr) const;
    // Writes `scan` (a listed snapshot's contents()) to `target` as exportTo() does. Reads nothing of the library but
    // its folder's name and the limits, so it may run apart from the repository's other calls, on a thread of its own
    // when `target` is on a drive that may not answer; `progress` is told each step. The control is looked at before
    // every piece and once more after the file was flushed and before it is renamed into place: a cancelled export
    // throws Cancelled and gives its temporary file up, leaving `target` as it was.
    void exportScan(const SavedScan& scan, const std::string& target, const ScanControl* control = nullptr,
                    const SnapshotFileProgress& progress = {}) const;
    // Moves the summary's file to the Trash through the removal engine under the journal at `journal`.
    RemovalReport remove(const SnapshotSummary& summary, const std::string& journal,
                         const ScanControl* control = nullptr);

    // The bounded read: bytes (with the parser's padding behind them) and the file's stamp, `progress` told each step
    // (the file opened, each piece read). Public for the benchmark and for a caller that reads a user's file on a
    // thread of its own.
    std::pair<SavedText, FileStamp> read(const std::string& path, int64_t maximum, const ScanControl* control = nullptr,
                                         const SnapshotFileProgress& progress = {}) const;
    // Reads and validates the text.
    SavedScan decode(const SavedText& bytes, const ScanControl* control = nullptr) const;

private:
    template <class Body> auto withMutation(Body&& body);
    // Writes the scan's text to `fd` as it is encoded, in pieces of at most 64 KiB each told to `progress`, refusing
    // more than the file-size limit; returns the bytes.
    int64_t write(int fd, const SavedScan& scan, const ScanControl* control,
                  const SnapshotFileProgress& progress = {}) const;
    SnapshotSummary insertLocked(const SavedScan& scan, const ScanControl* control);
    void checkFolder() const;
    void createFolder() const;

    std::string folder_;
    SnapshotLimits limits_;
    CleanupContext removal_;
    JournalWriter writeJournal_;
};

} // namespace corvand
