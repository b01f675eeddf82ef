#pragma once
// The large-file scanner: every regular file, and every document package taken as one item, whose allocated size
// reaches a minimum, below one root folder.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleanup/RemovedPaths.h"
#include "common/FileKind.h"
#include "common/FileStamp.h"
#include "common/ScanControl.h"

namespace corvand {

// One listed file or package; identified by its path.
struct LargeFile {
    std::string path;     // absolute path as built during the walk
    std::string name;     // last component of `path`
    FileKind kind = FileKind::other; // a package is always `document`
    FileStamp stamp;      // lstat of the item when it was recorded
    int64_t allocated = 0;   // allocated bytes of the measurement
    int64_t reclaimable = 0; // bytes removing it would free (hard links outside it stay)
    double modified = 0;     // the stamp's modification time, seconds since 1970
    std::optional<double> lastOpened; // last access, when the file system recorded one after the last change
    std::optional<std::string> cloud; // sync service whose folder holds the path
    bool evictable = false;  // no cloud download eviction on this system: always false
    bool isPackage = false;  // a document package measured as one item

    const std::string& id() const noexcept { return path; }
    // The later of `modified` and `lastOpened`.
    double lastUsed() const noexcept { return lastOpened && *lastOpened > modified ? *lastOpened : modified; }
    bool operator==(const LargeFile&) const = default;
};

// The result of one scan.
struct LargeFileReport {
    std::vector<LargeFile> files;     // largest `reclaimable` first; equal sizes in the order they were found
    std::string root;                 // the standardised root that was walked
    int64_t minimum = 0;              // the minimum allocated bytes used
    double duration = 0;              // seconds the scan took (0 when the root cannot be opened)
    int64_t folders = 0;              // folders taken and read, the root and unreadable ones included
    int64_t examined = 0;             // regular files seen in the folders read, listed or not
    std::vector<std::string> unreadable; // folder messages, at most 200
    bool cancelled = false;           // the control's flag when the scan ended

    // The report without the files a cleanup removed (at or below a removed path); all else unchanged.
    LargeFileReport removing(const RemovedPaths& removed) const;
    bool operator==(const LargeFileReport&) const = default;
};

// One progress report, taken at most every 0.1 s across all workers.
struct LargeFileProgress {
    int64_t folders = 0;    // folders finished
    int64_t files = 0;      // regular files seen
    int64_t found = 0;      // items listed
    int64_t foundBytes = 0; // saturating sum of their `reclaimable`
    std::string path;       // the folder just finished
    bool operator==(const LargeFileProgress&) const = default;
};

namespace LargeFileScanner {

// Folder extensions (lower-cased) that are neither entered nor listed.
extern const std::unordered_set<std::string_view> skippedExtensions;
// Folder names (exact) that are neither entered nor listed, at any depth.
extern const std::unordered_set<std::string_view> managedFolders;
// Folder extensions (lower-cased) measured and listed as one item.
extern const std::unordered_set<std::string_view> packageExtensions;
// The exclusions used when none are given, relative to the root: the Trash and the root's cache folder.
extern const std::vector<std::string> defaultExclusions;

// A folder read stops after this many entries (the ones read are used) with an EOVERFLOW message.
inline constexpr int64_t kFolderEntryLimit = 250'000;
inline constexpr size_t kMessageLimit = 200;

using Progress = std::function<void(const LargeFileProgress&)>;

// Walks `root` with four workers and returns every item whose allocated size is at least `minimum`. `excluding`
// lists folders relative to the root that are not entered; nothing means `defaultExclusions`. The root itself is
// resolved once (a home folder that is a link to another file system is walked there); nothing below it is followed.
// Other mounts are not entered. Blocks until all workers return; `progress` is called on worker threads, never under
// the walk's lock, and may be empty. Never throws for file-system failures: they become report messages.
// `homeFolder`: the user's home from the table of places (resolved), whose cloud folders mark the items in them; empty:
// none marked. No Trash folder is entered, wherever it lies below the root: neither `trashFolders` (the table's home
// Trash, known by its device and inode, so a data home moved anywhere below the root is seen) nor a folder named
// ".Trash" or ".Trash-<anything>" (the Trash folders of a mount).
LargeFileReport scan(const std::string& root, int64_t minimum, const std::optional<std::vector<std::string>>& excluding,
                     const ScanControl& control, const Progress& progress, int workers = 4,
                     const std::string& homeFolder = {}, const std::vector<std::string>& trashFolders = {});

// The "last opened" time of a file: its access time when that is later than both changes (the mount recorded an
// access after the last write), otherwise nothing.
std::optional<double> lastOpenedFrom(const struct stat& s);

} // namespace LargeFileScanner

} // namespace corvand
