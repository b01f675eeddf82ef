/*
 * Compares a queued item with what lstat finds at its path now, throwing when it was replaced or
 * edited. A symbolic link is judged as itself, not by its destination. Only a folder bound for the
 * Trash also has its contents compared.
 */
#include "cleanup/RemovalTarget.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "common/Paths.h"
#include "common/StorageError.h"

namespace corvand {

// The name is built from the member path because path_ has already been moved from; this relies on
// path being declared before name.
RemovalTarget::RemovalTarget(std::string path_, FileStamp stamp_, RemovalMethod method_, std::string reason_,
                             int64_t expectedBytes_, bool identityOnly_, std::optional<DirectoryReview> review_)
    : path(std::move(path_)), name(lastPathComponent(normalizedPath(path))), stamp(stamp_), method(method_),
      reason(std::move(reason_)), expectedBytes(expectedBytes_), directoryReview(std::move(review_)),
      identityOnly(identityOnly_) {}

bool StampReading::gone() const noexcept {
    return !stamp && (error == ENOENT || error == ENOTDIR);
}

StampReading readStamp(const std::string& path) {
    struct stat s {};
    if (lstat(path.c_str(), &s) != 0)
        return {std::nullopt, errno};
    return {FileStamp::fromStat(s), 0};
}

RemovalTarget RemovalTarget::reviewingContents() const {
    struct stat s {};
    if (lstat(path.c_str(), &s) != 0) {
        // Saved at once, since building the message could overwrite errno.
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            throw StorageError::changed(name + " is no longer there.");
        throw StorageError::unavailable(name + " couldn’t be checked: " + std::strerror(error) + ".");
    }
    const FileStamp fresh = FileStamp::fromStat(s);
    // Tested first, so another item at the same path is reported as replaced, even for
    // identity-only targets, which skip the full comparison below.
    if (fresh.identity() != stamp.identity())
        throw StorageError::changed(name + " was replaced after it was scanned.");
    if (!identityOnly && !(fresh == stamp))
        throw StorageError::changed(name + " changed after it was scanned.");
    if (!S_ISDIR(s.st_mode) || method != RemovalMethod::trash)
        return *this;

    const DirectoryReview baseline = directoryReview ? *directoryReview : DirectoryReview::capture(path);
    baseline.validate(path);
    return RemovalTarget(path, stamp, method, reason, expectedBytes, identityOnly, baseline);
}

} // namespace corvand
