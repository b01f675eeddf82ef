#pragma once
// What a scan returns, and what it reports while it runs.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "tree/FileTree.h"

namespace corvand {

inline constexpr const char* kWarningScanLimit = "Scan limit";
inline constexpr const char* kWarningOutOfMemory = "Out of memory"; // the scan stopped when memory ran out
inline constexpr const char* kWarningUnavailableMetadata = "Unavailable metadata";
inline constexpr const char* kWarningUnreadableDirectories = "Unreadable directories";
inline constexpr const char* kWarningSeparateVolumes = "Separate volumes";
inline constexpr size_t kMaximumWarningTexts = 500;

struct ScanResult {
    FileTreePtr tree;           // keeps every node alive
    FileNode* root = nullptr;   // the folder that was scanned
    double duration = 0;        // seconds, on the monotonic clock
    std::vector<std::string> warnings; // at most 500 texts
    bool cancelled = false;
    std::map<std::string, int64_t> warningCounts; // per category, also counting texts that did not fit

    // Without counts the result holds the single category "Other" with the number of warnings.
    static ScanResult make(FileTreePtr tree, FileNode* root, double duration, std::vector<std::string> warnings,
                           bool cancelled, std::optional<std::map<std::string, int64_t>> counts);

    int64_t warningCount() const noexcept;
    // Cancelled, or any category above 0 (a category present with 0 does not count).
    bool partial() const noexcept { return cancelled || warningCount() > 0; }
    // Path → node over the whole tree, root included.
    std::unordered_map<std::string, FileNode*> index() const;
};

struct ScanProgress {
    int64_t files = 0;   // non-directories found so far, links included
    int64_t folders = 0; // folders found so far, the root not counted
    int64_t bytes = 0;   // allocated bytes of files found so far, saturating
    std::string path;    // the folder whose reading just finished, or the root at the end
};

} // namespace corvand
