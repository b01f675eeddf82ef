#pragma once
// One item to remove: its path, the identity it had when the user saw it, how it goes and why.

#include <cstdint>
#include <optional>
#include <string>

#include "cleanup/DirectoryReview.h"
#include "cleanup/SafetyPolicy.h"
#include "common/FileStamp.h"

namespace corvand {

// The stamp at `path` (lstat), telling a missing item from one that cannot be read.
struct StampReading {
    std::optional<FileStamp> stamp;
    int error = 0; // errno of the failed lstat; 0 with a stamp
    // Only a missing item (ENOENT) or a path through a non-folder (ENOTDIR) is gone; any other error means the item
    // could not be checked and must be reported, never forgotten.
    bool gone() const noexcept;
};
StampReading readStamp(const std::string& path);

struct RemovalTarget {
    std::string path; // absolute
    std::string name; // last component of path, used in messages
    FileStamp stamp;  // identity when found or reviewed
    RemovalMethod method = RemovalMethod::trash;
    std::string reason;        // why it is removed; written into the journal
    int64_t expectedBytes = 0; // what the caller expects to free; written into the journal, never compared
    std::optional<DirectoryReview> directoryReview; // reviewed contents of a folder going to the Trash
    bool identityOnly = false;                      // only device and inode must still match (junk deleted outright)

    RemovalTarget() = default;
    // Derives `name` from the path.
    RemovalTarget(std::string path, FileStamp stamp, RemovalMethod method, std::string reason, int64_t expectedBytes,
                  bool identityOnly = false, std::optional<DirectoryReview> directoryReview = std::nullopt);

    // Re-checks the item against the disk now and returns the target to remove. Throws StorageError unavailable with
    // name + " couldn’t be checked: " + the system's text when it cannot be read (never taken as gone), or changed with
    // name + " is no longer there." / " was replaced after it was scanned." / " changed after it was scanned." (the
    // last not for identity-only targets). A folder going to the Trash gets a review: its own one, or one captured
    // now when it has none, compared with a fresh capture (kFolderChangedAfterReview when they differ; capture's
    // errors pass through). Files and folders deleted outright come back unchanged.
    RemovalTarget reviewingContents() const;

    bool operator==(const RemovalTarget&) const = default;
};

} // namespace corvand
