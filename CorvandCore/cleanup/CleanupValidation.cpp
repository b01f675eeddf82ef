/*
 * Checks a cleanup against the disk just before it runs, moves one item into a Trash folder and
 * clears records that an interrupted move left behind. moveToTrash runs validateCleanup on its
 * single item, claims a name by creating the .trashinfo, flushes it, compares the stamp again and
 * only then renames. Parent and Trash folders are reached through descriptors from a
 * TrashFolderCache, the caller's or one that lives for the call. dropUnmovedTrashRecords later
 * walks the same trashCandidateName sequence, so both must build names and original locations in
 * the same way.
 */
#include "cleanup/CleanupValidation.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "cleanup/SafetyPolicy.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/Descriptor.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"
#include "trash/TrashInfo.h"

namespace corvand {

namespace {

// Both paths must be in comparison form. The '/' test keeps siblings apart: for target "/a/b",
// keeper "/a/b/c" has '/' at index 4 and is inside, while "/a/bc" has 'c' there and is not. "/"
// needs its own case because the character after it is never a separator.
bool keeperInside(const std::string& target, const std::string& keeper) {
    return keeper == target || target == "/" ||
           (keeper.size() > target.size() && keeper.starts_with(target) && keeper[target.size()] == '/');
}

int flushWith(const TrashMoveSeams& seams, int fd, std::string_view what) {
    if (seams.flush)
        return seams.flush(fd, what);
    // A signal can interrupt fsync; only that case is tried again.
    while (fsync(fd) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
}

} // namespace

// The limit counts bytes and leaves room for the suffix as well as ".trashinfo". A 250-byte name
// at attempt 12 gets the suffix ".12", so its base is cut to 242 bytes: 245 in all, and 255 with
// the extension.
std::string trashCandidateName(std::string_view name, int attempt) {
    constexpr size_t kMaximum = 255 - 10; // ".trashinfo"
    const std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
    std::string base(name.substr(0, std::min(name.size(), kMaximum - suffix.size())));
    return base + suffix;
}

// Works through all targets before the first keeper is read. The maps are unordered, so when
// several targets fail, which one is reported is not fixed.
void validateCleanup(const StampsByPath& targets, const StampsByPath& keepers,
                     const std::vector<std::string>& protectedPaths, const CleanupContext& context) {
    // Only this copy loses the install prefix; the caller's context stays as it was.
    CleanupContext judged = context;
    judged.application.reset();
    std::vector<std::string> protectedForms;
    protectedForms.reserve(protectedPaths.size());
    for (const auto& path : protectedPaths)
        protectedForms.push_back(cleanupComparisonPath(path));

    std::vector<std::string> targetForms;
    targetForms.reserve(targets.size());
    for (const auto& [path, stamp] : targets) {
        const std::string form = cleanupComparisonPath(path);
        if (isProtectedCleanupTarget(normalizedPath(path), judged))
            throw StorageError::invalid("Protected cleanup target: " + path);
        for (const auto& other : protectedForms)
            if (other == form)
                throw StorageError::invalid("Protected cleanup target: " + path);
        // A missing item and a differing stamp are treated alike: what was confirmed is no longer
        // what lies at the path.
        const auto fresh = FileStamp::read(path);
        if (!fresh || !(*fresh == stamp))
            throw StorageError::changed("Cleanup target changed: " + path);
        targetForms.push_back(form);
    }
    // Keepers are compared with the disk first; the loop below then needs only their paths, each
    // tested against every target.
    checkKeeperStamps(keepers);
    for (const auto& [keeper, stamp] : keepers) {
        const std::string k = cleanupComparisonPath(keeper);
        for (const auto& t : targetForms)
            if (keeperInside(t, k))
                throw StorageError::invalid("Cleanup would remove a duplicate keeper: " + keeper);
    }
}

// Calls `read` once per keeper and stops at the first mismatch. An exception from `read` passes
// through unchanged.
void checkKeeperStamps(const StampsByPath& keepers, const KeeperRead& read) {
    for (const auto& [keeper, stamp] : keepers) {
        const std::optional<FileStamp> fresh = read(keeper);
        if (!fresh || !(*fresh == stamp))
            throw StorageError::changed("A duplicate keeper is missing or changed: " + keeper);
    }
}

std::string moveToTrash(const std::string& path, const FileStamp& expected, const CleanupContext& context,
                        const TrashMoveSeams& seams, TrashFolderCache* cache) {
    validateCleanup({{path, expected}}, {}, {}, context);
    const std::string standard = normalizedPath(path);
    const std::string name(lastPathComponent(standard));
    const std::string parent(parentPath(standard));

    // Without a shared cache this local one serves the single move. It must outlive every use of
    // the descriptors below, which this function does not close itself.
    TrashFolderCache single;
    TrashFolderCache& folders = cache ? *cache : single;
    const int parentFd = folders.parentFolder(parent);
    if (parentFd < 0)
        throw StorageError::changed("A parent folder changed or contains a symbolic link.");

    const std::shared_ptr<const MountTable> mounts =
        context.mounts ? context.mounts : std::make_shared<const MountTable>(MountTable::read());
    const MountInfo* mount = mountHolding(*mounts, standard);
    if (!mount || isNetworkOrFuse(mount->fileSystem))
        throw StorageError::unavailable("Network storage is analysis-only. Use Files to manage files on this volume.");
    // A mount point cannot be renamed away; its volume's own root never goes to a Trash.
    if (mount->mountPoint == standard)
        throw StorageError::invalid("Protected cleanup target: " + path);
    // Asked through the open parent, so the answer concerns the folder the rename will start from,
    // not whatever its path names by now.
    struct statvfs volume {};
    if (fstatvfs(parentFd, &volume) != 0)
        throw std::system_error(errno, std::generic_category(), "fstatvfs");
    if (volume.f_flag & ST_RDONLY)
        throw StorageError::unavailable(
            "Read-only volume. The file was not moved; permanent deletion is not supported.");

    const TrashFolderCache::Entry& opened = folders.folderFor(standard, context.homeTrash, context.uid, *mounts);
    const TrashFolder& trash = opened.folder;
    const int filesFd = opened.files;
    const int infoFd = opened.info;

    // The original location as the desktop's Trash shows it: absolute in the home Trash, relative to the mount's top
    // folder in a per-mount Trash.
    std::string original = standard;
    // With top "/mnt/usb" (8 characters) "/mnt/usb/docs/a.txt" is cut at 9 and becomes
    // "docs/a.txt". Top "/" already ends in the separator, so only one character goes: "/srv/a"
    // becomes "srv/a".
    if (!trash.top.empty())
        original = trash.top == "/" ? standard.substr(1) : standard.substr(trash.top.size() + 1);
    const int64_t now = context.now ? context.now() : static_cast<int64_t>(std::time(nullptr));
    // Built once for all attempts, since the text holds the original location and the date but not
    // the name chosen in the Trash.
    const std::string info = trashInfoText(original, trashDeletionDate(now));

    // Claim a free name with the .trashinfo first (O_EXCL): two movers never pick the same name, and an entry in
    // files/ without its record (left by another program) is passed over too.
    std::string chosen;
    for (int attempt = 1;; ++attempt) {
        // Ends the search after 100,000 names, the same bound that dropUnmovedTrashRecords uses.
        if (attempt > 100'000)
            throw StorageError::unavailable("The Trash on this volume isn’t usable: " + trash.path);
        const std::string candidate = trashCandidateName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int fd = openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw std::system_error(errno, std::generic_category(), "trashinfo");
        }
        size_t written = 0;
        int error = 0;
        // One write may take only part of the text, so the loop goes on from the bytes already
        // written.
        while (written < info.size()) {
            const ssize_t n = write(fd, info.data() + written, info.size() - written);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            written += static_cast<size_t>(n);
        }
        if (error == 0)
            error = flushWith(seams, fd, "trashinfo");
        // close comes first in the condition so that it runs even after an earlier error; that
        // earlier error is the one reported.
        if (close(fd) != 0 && error == 0)
            error = errno;
        // A record that may be incomplete is removed, which also frees its name.
        if (error != 0) {
            unlinkat(infoFd, infoName.c_str(), 0);
            throw std::system_error(error, std::generic_category(), "trashinfo");
        }
        struct stat existing {};
        // The name is taken in files/ although its record was free: the record just made is given
        // back and the next name tried. Links are not followed, so a dangling link counts as taken
        // too.
        if (fstatat(filesFd, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            unlinkat(infoFd, infoName.c_str(), 0);
            continue;
        }
        chosen = candidate;
        break;
    }
    const std::string infoName = chosen + ".trashinfo";
    // For failures up to and including the rename. Once the item is in files/ the record describes
    // it and must stay, even if the last flush fails.
    auto dropInfo = [&] { unlinkat(infoFd, infoName.c_str(), 0); };
    // The record's name in info/ must be as durable as its bytes before the item moves.
    if (const int error = flushWith(seams, infoFd, "info"); error != 0) {
        dropInfo();
        throw std::system_error(error, std::generic_category(), "trashinfo");
    }

    if (seams.beforeMove)
        seams.beforeMove();
    // The last identity check goes through the open parent, and the rename starts from the same descriptor: nothing
    // can slip in between the check and the move but a swap within the parent, which the check right before catches.
    struct stat now_stat {};
    if (fstatat(parentFd, name.c_str(), &now_stat, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(FileStamp::fromStat(now_stat) == expected)) {
        dropInfo();
        throw StorageError::changed("Cleanup target changed: " + path);
    }
    int moved = renameat2(parentFd, name.c_str(), filesFd, chosen.c_str(), RENAME_NOREPLACE);
    // A file system without the no-replace flag: the name was claimed above, so a plain rename replaces nothing.
    if (moved != 0 && errno == EINVAL)
        moved = renameat(parentFd, name.c_str(), filesFd, chosen.c_str());
    if (moved != 0) {
        // Saved before dropInfo, whose unlinkat may overwrite errno.
        const int error = errno;
        dropInfo();
        throw std::system_error(error, std::generic_category(), "rename into the Trash");
    }
    // The item has left its place; its new name in files/ is made durable before the move counts as done.
    if (const int error = flushWith(seams, filesFd, "files"); error != 0)
        throw std::system_error(error, std::generic_category(), "Moved to the Trash, but the move couldn’t be saved");
    // Uses the claimed name, which may differ from the item's own: "a.txt" can end up as
    // ".../files/a.txt.2".
    return childPath(childPath(trash.path, "files"), chosen);
}

// Rebuilds from the journal row the names and the original location that moveToTrash would have
// used, then removes matching records without an item.
int dropUnmovedTrashRecords(const std::map<std::string, std::string>& row, const CleanupContext& context) {
    // A missing key reads as an empty string, which fails the tests below, so an incomplete row
    // removes nothing.
    auto value = [&](const char* key) {
        const auto found = row.find(key);
        return found == row.end() ? std::string() : found->second;
    };
    if (value("status") != "attempting" || value("method") != "trash" || !value("original").starts_with('/'))
        return 0;
    const std::string standard = normalizedPath(value("original"));
    struct stat item {};
    if (lstat(standard.c_str(), &item) != 0 || std::to_string(item.st_dev) != value("device") ||
        std::to_string(item.st_ino) != value("inode"))
        return 0; // moved (or replaced since): nothing of ours is left over
    try {
        const std::shared_ptr<const MountTable> mounts =
            context.mounts ? context.mounts : std::make_shared<const MountTable>(MountTable::read());
        TrashFolderCache cache;
        const TrashFolderCache::Entry& trash = cache.folderFor(standard, context.homeTrash, context.uid, *mounts);
        std::string original = standard;
        // Must give the same form as in moveToTrash, because the path in each record is compared
        // with it.
        if (!trash.folder.top.empty())
            original = trash.folder.top == "/" ? standard.substr(1) : standard.substr(trash.folder.top.size() + 1);
        const std::string name(lastPathComponent(standard));
        int dropped = 0;
        for (int attempt = 1; attempt <= 100'000; ++attempt) {
            const std::string candidate = trashCandidateName(name, attempt);
            const std::string infoName = candidate + ".trashinfo";
            struct stat entry {};
            const bool inFiles = fstatat(trash.files, candidate.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
            // O_NONBLOCK keeps the open from waiting if the name belongs to a FIFO; the S_ISREG
            // test below then rejects it.
            const int fd = openat(trash.info, infoName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                // Free in both folders means the move would have stopped here at the latest. With
                // an entry in files/ the name was passed over, so the walk goes on.
                if (!inFiles)
                    break;
                continue;
            }
            const Descriptor record(fd);
            char text[8192];
            const ssize_t count = fstat(fd, &entry) == 0 && S_ISREG(entry.st_mode) ? read(fd, text, sizeof text) : -1;
            // A record with an entry in files/ belongs to an item that is in the Trash and stays.
            // An empty or unreadable one cannot be matched.
            if (inFiles || count <= 0)
                continue;
            const auto info = parseTrashInfo(std::string_view(text, static_cast<size_t>(count)));
            // Other items of the same name can have records in this sequence, so the original
            // location decides. A removal does not end the walk, as later names may hold further
            // records.
            if (info && info->path == original && unlinkat(trash.info, infoName.c_str(), 0) == 0)
                ++dropped;
        }
        // The count is returned whether or not this flush succeeds.
        if (dropped > 0)
            fsync(trash.info);
        return dropped;
    } catch (...) {
        return 0;
    }
}

} // namespace corvand
