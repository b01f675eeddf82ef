#pragma once
// The folder scanner: reads one folder tree into a finished, indexed FileTree with sizes, counts and warnings.
//
// Up to four workers share one last-in-first-out stack of folders still to read. Symbolic links are never followed,
// a file with several hard links counts its bytes once (at its link with the smallest path, so every scan of one tree
// gives the same folder sizes), other mounts are left unread (see ScanBoundary), and the tree stops growing at a node
// limit derived from the computer's memory and the process's address-space limit, or where memory runs out.
// Whatever cannot be read becomes a warning and the walk goes on, and a file whose size would take the totals beyond
// the signed 64-bit range is left out of them with a warning; only a missing root or an invalid argument fails the
// scan.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <filewalk/readdir.h>

#include "common/ScanControl.h"
#include "scan/MountTable.h"
#include "scan/OpenFolders.h"
#include "tree/ScanResult.h"

namespace corvand {

// Lists one open folder from its first entry: the contract of corvand_list_directory (descriptor, bulk flag, callback,
// context → 0 or an errno; the descriptor stays open). The scanner calls it once per folder (twice when a bulk listing
// fails), from its worker threads, so a replacement must be safe to call concurrently.
using DirectoryReader = std::function<int(int fd, int bulk, corvand_entry_callback callback, void* context)>;

namespace Scanner {

using ProgressFn = std::function<void(const ScanProgress&)>; // called from worker threads

// The node limit for this computer and process: nodeLimit(physicalMemoryBytes(), addressSpaceRoom(the soft
// RLIMIT_AS, the process's address space now)). The memory is read once, the address space at every call.
int64_t defaultNodeLimit();

inline constexpr const char* kInvalidLimitMessage = "Invalid scan item limit.";
inline constexpr const char* kCannotOpenPrefix = "Cannot open directory: ";
inline constexpr int64_t kBatchMaximum = 250'000; // entries kept of one folder
inline constexpr double kProgressInterval = 0.12; // seconds between progress reports from the workers
inline constexpr size_t kOpenFolderBudget = 128;  // descriptors of folders with pending subfolders held at once
// The warning for a file left out of the totals because its size, added to the others, would take a total out of the
// signed 64-bit range; counted under "Unavailable metadata". Followed by the file's path.
inline constexpr const char* kImplausibleSizePrefix = "Implausible size, left out of the totals: ";

struct ScanOptions {
    bool bulkMetadata = true;   // list with getdents64 + statx; false: readdir + fstatat
    int workers = 3;            // threads reading folders, limited to 1…4
    int64_t maximumNodes = defaultNodeLimit(); // the node limit, at least 1
    ProgressFn progress;        // optional
    DirectoryReader reader;     // empty: corvand_list_directory
    FolderOpener opener;        // empty: corvand_open_folder_at
    size_t openFolderBudget = kOpenFolderBudget; // see OpenFolders
    std::function<double()> clock; // monotonic seconds; empty: CLOCK_MONOTONIC
    int64_t batchMaximum = kBatchMaximum; // at least 1
    const MountTable* mounts = nullptr; // for a scan of "/"; nullptr: /proc/self/mountinfo read once
    FileTree::ChunkSource treeChunks;   // the tree's memory (see FileTree::setChunkSource); empty: operator new
};

// Scans the folder `root` (a local absolute path; a relative one is taken against the working directory) and blocks
// until the walk and the finishing pass are done. The result's tree is finished and indexed; a cancelled scan returns
// the consistent part it read, marked cancelled. A walk that runs out of memory (std::bad_alloc) ends as at the node
// limit: the consistent part it read, with one kWarningOutOfMemory warning. Running out while finishing the tree
// throws std::bad_alloc.
// Throws StorageError: invalid for a limit below 1 ("Invalid scan item limit.") or a path ScanLocation refuses;
// unavailable ("Cannot open directory: " + path) when the root is missing or not a folder (a link to one is not).
ScanResult scan(std::string_view root, const ScanControl& control, bool bulkMetadata = true, int workers = 3,
                int64_t maximumNodes = defaultNodeLimit(), const ProgressFn& progress = {});
ScanResult scan(std::string_view root, const ScanControl& control, const ScanOptions& options);

// 0.4 of `memoryBytes` at 600 bytes per node, kept within 1,200,000 … 24,000,000 (8 GiB → 5,726,623).
int64_t nodeLimitForMemory(double memoryBytes) noexcept;

// nodeLimitForMemory(memoryBytes), and with an address-space limit also at most 0.4 of the `addressSpaceRoom` bytes
// left under it at 600 bytes per node, without the lower bound (going beyond the limit fails every allocation), and
// at least 1.
int64_t nodeLimit(double memoryBytes, std::optional<double> addressSpaceRoom) noexcept;

// The address space left under the soft limit `softLimit` (RLIMIT_AS) when `used` bytes of it are taken, at least 0;
// none when the limit is RLIM_INFINITY.
std::optional<double> addressSpaceRoom(uint64_t softLimit, int64_t used) noexcept;
// addressSpaceRoom for this process now: its soft RLIMIT_AS and its address space (/proc/self/statm).
std::optional<double> addressSpaceRoomNow();
// Whether this process runs under an address-space limit of its own now (a soft RLIMIT_AS other than RLIM_INFINITY,
// as `ulimit -v` sets): memory it runs out of is then the limit's, whatever the computer has free.
bool addressSpaceLimited();

// The warning of a walk that ran out of memory after `nodes` items; it names the process's address-space limit when
// `limited`, the computer's memory otherwise.
std::string outOfMemoryWarning(int64_t nodes, bool limited);

// Physical memory (sysconf) bounded by the memory limit of this process's control group and of every group above it.
int64_t physicalMemoryBytes();

// The smallest of `physical` and the limits found for the groups named in `procSelfCgroup` (the text of
// /proc/self/cgroup): cgroup v2 "memory.max" and v1 "memory.limit_in_bytes" under /sys/fs/cgroup, for the process's
// group and each group above it; a line whose group does not start with "/" is passed over. `readFile` returns a
// file's text, or nothing when it cannot be read.
int64_t boundedByControlGroups(int64_t physical, std::string_view procSelfCgroup,
                               const std::function<std::optional<std::string>(const std::string&)>& readFile);

} // namespace Scanner
} // namespace corvand
