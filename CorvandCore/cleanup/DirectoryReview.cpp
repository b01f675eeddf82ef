#include "cleanup/DirectoryReview.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>
#include <filewalk/readdir.h>

#include "common/Format.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "scan/OpenFolders.h"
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

namespace {

// Stamps `top` and everything below it again, each entry relative to its open folder (fstatat on the folder's
// descriptor, folders opened one level at a time), never by its whole path: an entry far below the system's path
// length limit is checked like any other. Throws changed("Folder contents changed during review: " + path) at the
// first entry that is gone or no longer matches the scan.
void stampAgain(const FileNode& top) {
    const auto changed = [](const FileNode& node) {
        return StorageError::changed("Folder contents changed during review: " + node.path());
    };
    OpenFolders open(top.path(), FolderOpener(corvand_open_folder_at), 64);
    struct Pending {
        const FileNode* folder;
        OpenFolders::Handle* base;
    };
    std::vector<Pending> pending{{&top, nullptr}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        pending.pop_back();
        const int fd = open.open(next.folder, next.base);
        if (fd < 0) {
            open.release(next.base);
            throw changed(*next.folder);
        }
        int folders = 0;
        bool same = true;
        const FileNode* differs = next.folder;
        struct stat s {};
        if (::fstat(fd, &s) != 0 || !(FileStamp::fromStat(s) == next.folder->stamp())) same = false;
        for (const FileNode* child : next.folder->children()) {
            if (!same) break;
            if (::fstatat(fd, std::string(child->name()).c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 ||
                !(FileStamp::fromStat(s) == child->stamp())) {
                same = false;
                differs = child;
            }
            if (child->isDirectory()) ++folders;
        }
        OpenFolders::Handle* handle = open.keep(next.folder, next.base, fd, same ? folders : 0);
        open.release(next.base);
        if (!same) throw changed(*differs);
        for (const FileNode* child : next.folder->children())
            if (child->isDirectory()) pending.push_back({child, handle});
    }
}

} // namespace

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
    stampAgain(*scanned.root);
    return review;
}

void DirectoryReview::validate(const std::string& path) const {
    if (!(capture(path) == *this))
        throw StorageError::changed(kFolderChangedAfterReview);
}

} // namespace corvand
