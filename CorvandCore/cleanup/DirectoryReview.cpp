#include "cleanup/DirectoryReview.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "scan/Scanner.h"
#include "tree/FileNode.h"

namespace corvand {

int64_t DirectoryReview::itemLimit() {
    static const int64_t limit = std::min<int64_t>(Scanner::defaultNodeLimit(), 2'000'000);
    return limit;
}

const std::string& DirectoryReview::limitMessage() {
    static const std::string message = "This folder holds more than " + formatInteger(itemLimit()) +
                                       " items, too many to confirm before moving it to the Trash. Remove smaller "
                                       "folders inside it instead.";
    return message;
}

DirectoryReview DirectoryReview::fromScanned(const FileNode& folder, const std::unordered_set<std::string>& excluded) {
    const int64_t limit = itemLimit();
    if (folder.files() + folder.folders() >= limit)
        throw StorageError::invalid(limitMessage());
    const std::vector<FileNode*> nodes = folder.flattened(true, nullptr, excluded);
    if (static_cast<int64_t>(nodes.size()) > limit)
        throw StorageError::invalid(limitMessage());
    DirectoryReview review;
    review.entries.reserve(nodes.size());
    const uint64_t device = folder.device();
    for (const FileNode* node : nodes) {
        if (node->denied() || node->device() != device)
            throw StorageError::invalid(
                "This folder has unreadable or separately mounted contents, so Vellumin can’t confirm what’s inside. "
                "Remove smaller folders inside it instead.");
        review.entries.insert_or_assign(node->path(), node->stamp());
    }
    return review;
}

DirectoryReview DirectoryReview::capture(const std::string& path) {
    const int fd = corvand_open_nofollow(path.c_str(), O_DIRECTORY);
    if (fd < 0) {
        // Only a link or a swapped folder on the way is the ancestors' fault; anything else is the item's own
        // problem, told with its name and the system's reason (a folder the user may not read, most often).
        const int error = errno;
        const std::string name(lastPathComponent(path));
        if (error == ELOOP || error == ENOTDIR || error == ESTALE)
            throw StorageError::invalid("Folder ancestors changed or include a symbolic link.");
        if (error == ENOENT)
            throw StorageError::changed(name + " is no longer there.");
        throw StorageError::unavailable(name + " couldn’t be opened for review: " + std::strerror(error) + ".");
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};

    const ScanControl control;
    const ScanResult scanned = Scanner::scan(path, control, true, 3, itemLimit());
    if (scanned.cancelled || scanned.warningCount() > 0)
        throw StorageError::invalid("Could not completely review this folder. No cleanup was started.");
    DirectoryReview review = fromScanned(*scanned.root);
    for (const auto& [entry, stamp] : review.entries) {
        const auto fresh = FileStamp::read(entry);
        if (!fresh || !(*fresh == stamp))
            throw StorageError::changed("Folder contents changed during review: " + entry);
    }
    return review;
}

void DirectoryReview::validate(const std::string& path) const {
    if (!(capture(path) == *this))
        throw StorageError::changed(kFolderChangedAfterReview);
}

} // namespace corvand
