#pragma once
// The stamps of everything inside a folder at the moment the user reviewed it. A folder that goes to the Trash is
// moved only while its contents are still exactly these.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "common/FileStamp.h"

namespace corvand {

class FileNode;

struct DirectoryReview {
    // Absolute path of every item of the folder's subtree, the folder itself included, to its stamp.
    std::unordered_map<std::string, FileStamp> entries;

    // The smaller of the scanner's node limit and 2,000,000.
    static int64_t itemLimit();
    // "This folder holds more than 2,000,000 items, too many to confirm before moving it to the Trash. Remove smaller
    // folders inside it instead." with itemLimit in the locale's grouping.
    static const std::string& limitMessage();

    // The review of a folder from a scan tree. `excluded` holds the paths the store already removed from the scan
    // (its exclusions): their subtrees are left out, so a folder partly removed earlier is reviewed as the disk now
    // holds it. Throws StorageError invalid(limitMessage()) when the folder holds itemLimit items or more, and
    // invalid("This folder has unreadable or separately mounted contents, so Vellumin can’t confirm what’s inside.
    // Remove smaller folders inside it instead.") when a node below it could not be read or lies on another device.
    static DirectoryReview fromScanned(const FileNode& folder, const std::unordered_set<std::string>& excluded = {});

    // The review of the folder at `path` as the disk holds it now: opened without links anywhere in the path, scanned
    // with the bulk reader and 3 workers, then every entry stamped again relative to its open folder (never by its
    // whole path, so contents deeper than the system's path length limit are reviewed like any other). Throws
    // StorageError:
    //   invalid("Folder ancestors changed or include a symbolic link.")                a link or swap on the way
    //   changed(name + " is no longer there.")
    //   unavailable(name + " couldn’t be opened for review: " + system text + ".")     any other refusal (EACCES …)
    //   invalid("Could not completely review this folder. No cleanup was started.")   warnings or a cancelled scan
    //   the errors of fromScanned and of the scan
    //   changed("Folder contents changed during review: " + path)                    an entry changed meanwhile
    static DirectoryReview capture(const std::string& path);

    // Captures the folder again; throws capture's errors, or changed("Folder contents changed after review. Scan and
    // review it again.") when the new review differs from this one.
    void validate(const std::string& path) const;

    bool operator==(const DirectoryReview&) const = default;
};

inline constexpr const char* kFolderChangedAfterReview =
    "Folder contents changed after review. Scan and review it again.";

} // namespace corvand
