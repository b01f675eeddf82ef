#pragma once
// Finds files with byte-identical contents in a scanned tree. It never changes anything on disk.
//
// Only files that share their exact size with another candidate are read: first a sample (a file of up to 131,072
// bytes whole, a larger one by its first and last 65,536 bytes), then, inside sample groups of two or more, the whole
// file. Every file is checked against the stamp the scan took, before opening, on the open descriptor, and again after
// reading, so a file replaced or changed since the scan never joins a group.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/ScanControl.h"
#include "duplicates/DuplicateGroup.h"
#include "tree/FileNode.h"

namespace corvand::DuplicateFinder {

inline constexpr int64_t kSampleBytes = 65'536;
inline constexpr int64_t kChunkBytes = 4 * 1024 * 1024;
inline constexpr int kDefaultWorkers = 4;

// Called from the finder's worker threads, once per file read: "Checking <name>" (sample) or "Verifying <name>"
// (full; only files above 131,072 bytes, whose sample is not the whole file). Must be safe to call concurrently.
using ProgressFn = std::function<void(const std::string&)>;
// A hook of hash(): runs on the hashing thread and may throw to abandon the file (tests use it to change the file).
using Hook = std::function<void()>;

// The groups of files below `root` (the root itself left out, every path in `excluding` skipped with its subtree)
// whose contents are identical, each with at least two members in path order, the largest saving (candidateBytes)
// first, equal savings by the first member's path. Candidates are regular files, not dataless, not later hard links
// of a counted file, with exactly one link, at least `minimum` logical bytes and at least one allocated byte.
//
// Files are read on `workers` threads (1 … 16); the result, including its order, is the same for every worker count.
// Files of one size are compared with each other byte for byte where they fit the finder's fixed memory, and each
// group's id is the SHA-256 of its contents either way.
// A file that cannot be hashed (changed, unreadable, cancelled) drops out silently. A cancelled control ends the
// search early and returns, sorted, the groups completed before the stop; never throws.
//
// `trashFolders` are the user's Trash folders in cleanup comparison form (JunkScanner::trashFolders); every group
// carries them, so a copy in the Trash is never its suggested keeper while another copy exists and never counts in
// its saving (nor in the order). Groups are returned whatever their Trash copies; hasExtraCopies tells which still
// have an extra copy outside the Trash.
std::vector<DuplicateGroup> find(const FileNode& root, int64_t minimum, const ScanControl& control,
                                 const std::unordered_set<std::string>& excluding, const ProgressFn& progress,
                                 int workers = kDefaultWorkers, const std::vector<std::string>& trashFolders = {});

// The lower-case hexadecimal SHA-256 of the node's sample (`sample` true) or whole contents.
// `beforeOpen` runs once just before the file is opened; `afterRead` after every read.
// Throws StorageError::changed ("File changed or operation canceled: <name>", "File was replaced before reading:
// <name>", "File shrank during reading.", "File changed or operation canceled"), StorageError::unavailable ("File could
// not be safely opened: <name>", or a read error), and Cancelled when the control stops between reads.
std::string hash(const FileNode& node, bool sample, const ScanControl& control, const Hook& beforeOpen = {},
                 const Hook& afterRead = {});

} // namespace corvand::DuplicateFinder
