#include "cleanup/CleanupValidation.h"

#include <cerrno>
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

bool keeperInside(const std::string& target, const std::string& keeper) {
    return keeper == target || target == "/" ||
           (keeper.size() > target.size() && keeper.starts_with(target) && keeper[target.size()] == '/');
}

// A name for the Trash that fits NAME_MAX once ".trashinfo" is appended: `name` itself, then "name.2", "name.3" …,
// cut at the front part when too long.
std::string candidateName(std::string_view name, int attempt) {
    constexpr size_t kMaximum = 255 - 10; // ".trashinfo"
    const std::string suffix = attempt == 1 ? std::string() : "." + std::to_string(attempt);
    std::string base(name.substr(0, std::min(name.size(), kMaximum - suffix.size())));
    return base + suffix;
}

} // namespace

void validateCleanup(const StampsByPath& targets, const StampsByPath& keepers,
                     const std::vector<std::string>& protectedPaths, const CleanupContext& context) {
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
        const auto fresh = FileStamp::read(path);
        if (!fresh || !(*fresh == stamp))
            throw StorageError::changed("Cleanup target changed: " + path);
        targetForms.push_back(form);
    }
    for (const auto& [keeper, stamp] : keepers) {
        const auto fresh = FileStamp::read(keeper);
        if (!fresh || !(*fresh == stamp))
            throw StorageError::changed("A duplicate keeper is missing or changed: " + keeper);
        const std::string k = cleanupComparisonPath(keeper);
        for (const auto& t : targetForms)
            if (keeperInside(t, k))
                throw StorageError::invalid("Cleanup would remove a duplicate keeper: " + keeper);
    }
}

std::string moveToTrash(const std::string& path, const FileStamp& expected, const CleanupContext& context,
                        const TrashMoveSeams& seams, TrashFolderCache* cache) {
    validateCleanup({{path, expected}}, {}, {}, context);
    const std::string standard = normalizedPath(path);
    const std::string name(lastPathComponent(standard));
    const std::string parent(parentPath(standard));

    const Descriptor parentFd(corvand_open_nofollow(parent.c_str(), O_DIRECTORY));
    if (parentFd.fd < 0)
        throw StorageError::changed("A parent folder changed or contains a symbolic link.");

    const std::shared_ptr<const MountTable> mounts =
        context.mounts ? context.mounts : std::make_shared<const MountTable>(MountTable::read());
    const MountInfo* mount = mountHolding(*mounts, standard);
    if (!mount || isNetworkOrFuse(mount->fileSystem))
        throw StorageError::unavailable("Network storage is analysis-only. Use Files to manage files on this volume.");
    // A mount point cannot be renamed away; its volume's own root never goes to a Trash.
    if (mount->mountPoint == standard)
        throw StorageError::invalid("Protected cleanup target: " + path);
    struct statvfs volume {};
    if (fstatvfs(parentFd.fd, &volume) != 0)
        throw std::system_error(errno, std::generic_category(), "fstatvfs");
    if (volume.f_flag & ST_RDONLY)
        throw StorageError::unavailable(
            "Read-only volume. The file was not moved; permanent deletion is not supported.");

    TrashFolderCache single;
    const TrashFolderCache::Entry& opened =
        (cache ? *cache : single).folderFor(standard, context.homeTrash, context.uid, *mounts);
    const TrashFolder& trash = opened.folder;
    const int filesFd = opened.files;
    const int infoFd = opened.info;

    // The original location as the desktop's Trash shows it: absolute in the home Trash, relative to the mount's top
    // folder in a per-mount Trash.
    std::string original = standard;
    if (!trash.top.empty())
        original = trash.top == "/" ? standard.substr(1) : standard.substr(trash.top.size() + 1);
    const int64_t now = context.now ? context.now() : static_cast<int64_t>(std::time(nullptr));
    const std::string info = trashInfoText(original, trashDeletionDate(now));

    // Claim a free name with the .trashinfo first (O_EXCL): two movers never pick the same name, and an entry in
    // files/ without its record (left by another program) is passed over too.
    std::string chosen;
    for (int attempt = 1;; ++attempt) {
        if (attempt > 100'000)
            throw StorageError::unavailable("The Trash on this volume isn’t usable: " + trash.path);
        const std::string candidate = candidateName(name, attempt);
        const std::string infoName = candidate + ".trashinfo";
        const int fd = openat(infoFd, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw std::system_error(errno, std::generic_category(), "trashinfo");
        }
        size_t written = 0;
        int error = 0;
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
        if (close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            unlinkat(infoFd, infoName.c_str(), 0);
            throw std::system_error(error, std::generic_category(), "trashinfo");
        }
        struct stat existing {};
        if (fstatat(filesFd, candidate.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            unlinkat(infoFd, infoName.c_str(), 0);
            continue;
        }
        chosen = candidate;
        break;
    }
    const std::string infoName = chosen + ".trashinfo";
    auto dropInfo = [&] { unlinkat(infoFd, infoName.c_str(), 0); };

    if (seams.beforeMove)
        seams.beforeMove();
    // The last identity check goes through the open parent, and the rename starts from the same descriptor: nothing
    // can slip in between the check and the move but a swap within the parent, which the check right before catches.
    struct stat now_stat {};
    if (fstatat(parentFd.fd, name.c_str(), &now_stat, AT_SYMLINK_NOFOLLOW) != 0 ||
        !(FileStamp::fromStat(now_stat) == expected)) {
        dropInfo();
        throw StorageError::changed("Cleanup target changed: " + path);
    }
    int moved = renameat2(parentFd.fd, name.c_str(), filesFd, chosen.c_str(), RENAME_NOREPLACE);
    // A file system without the no-replace flag: the name was claimed above, so a plain rename replaces nothing.
    if (moved != 0 && errno == EINVAL)
        moved = renameat(parentFd.fd, name.c_str(), filesFd, chosen.c_str());
    if (moved != 0) {
        const int error = errno;
        dropInfo();
        throw std::system_error(error, std::generic_category(), "rename into the Trash");
    }
    return childPath(childPath(trash.path, "files"), chosen);
}

} // namespace corvand
