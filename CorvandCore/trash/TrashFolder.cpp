#include "trash/TrashFolder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/StorageError.h"
#include "records/Descriptor.h"
#include "scan/MountTable.h"

namespace corvand {

namespace {

[[noreturn]] void unusable(const std::string& reason) {
    throw StorageError::unavailable("The Trash on this volume isn’t usable: " + reason);
}

int openFolder(const std::string& path) {
    if (path == "/")
        return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return corvand_open_nofollow(path.c_str(), O_DIRECTORY);
}

// Makes `name` inside the open folder a folder of ours (mode 0700 when new) and returns it open. A link, a non-folder
// or a folder of another user is refused.
int ownFolderAt(int parent, const char* name, uint32_t uid, const std::string& shownPath) {
    if (mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        unusable(shownPath + ": " + std::strerror(errno));
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        unusable(shownPath + " is not a folder");
    struct stat s {};
    if (fstat(fd, &s) != 0 || !S_ISDIR(s.st_mode) || s.st_uid != uid) {
        close(fd);
        unusable(shownPath + " belongs to another user");
    }
    return fd;
}

// Creates "files" and "info" inside the open Trash folder.
void prepareInside(int trash, uint32_t uid, const std::string& trashPath) {
    for (const char* name : {"files", "info"})
        close(ownFolderAt(trash, name, uid, childPath(trashPath, name)));
}

// The real path of `path`, or of its nearest existing ancestor with the rest appended.
std::string realOrNearest(const std::string& path) {
    std::string existing = path;
    std::string rest;
    while (true) {
        char buffer[PATH_MAX];
        if (realpath(existing.c_str(), buffer)) {
            std::string real = buffer;
            return rest.empty() ? real : childPath(real, rest);
        }
        if (existing == "/")
            return path;
        const std::string_view name = lastPathComponent(existing);
        rest = rest.empty() ? std::string(name) : childPath(name, rest);
        existing = std::string(parentPath(existing));
    }
}

// Whether the Trash check reads a mount of `mount`'s type at all: the computer's own disks and the removable disk
// file systems. Decided from the table alone, before anything is asked of the mount.
bool trashableKind(const MountInfo& mount) {
    return MountTable::kindOf(mount.fileSystem) == MountKind::localDisk || mount.fileSystem == "vfat" ||
           mount.fileSystem == "exfat" || mount.fileSystem == "ntfs3" || mount.fileSystem == "ntfs" ||
           mount.fileSystem == "fuseblk";
}

bool writable(const MountInfo& mount) {
    struct statvfs vfs {};
    return ::statvfs(mount.mountPoint.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY) == 0;
}

// `path` under `mount` (whose point covers it), as the folder of its file system it names: "/" + the rest under the
// mount's root.
std::string pathInFileSystem(const MountInfo& mount, std::string_view path) {
    const std::string_view rest = mount.mountPoint == "/" ? path.substr(1) : path.substr(mount.mountPoint.size());
    const std::string_view tail = !rest.empty() && rest.front() == '/' ? rest.substr(1) : rest;
    return tail.empty() ? mount.root : childPath(mount.root, tail);
}

// The folder `inFileSystem` of `mount`'s file system as spelt through `mount`, which must show it (its root covers it).
std::string pathThroughMount(const MountInfo& mount, const std::string& inFileSystem) {
    const std::string_view rest =
        mount.root == "/" ? std::string_view(inFileSystem).substr(1)
                          : std::string_view(inFileSystem).substr(std::min(inFileSystem.size(), mount.root.size() + 1));
    return rest.empty() ? mount.mountPoint : childPath(mount.mountPoint, rest);
}

} // namespace

std::vector<std::string> trashFolderPaths(const std::string& home, const std::string& homeTrash, uint32_t uid,
                                          const MountTable& mounts, std::vector<std::string>* notes) {
    std::vector<std::string> out{cleanupComparisonPath(homeTrash)};
    const MountMap map(std::make_shared<const MountTable>(mounts));
    struct stat homeStat {};
    const bool haveHome = ::stat(home.c_str(), &homeStat) == 0;
    const std::string uidText = std::to_string(uid);
    std::set<std::string> found;
    std::set<std::string> told;
    for (const auto& mount : mounts.mounts()) {
        // The type first, from the table: a mount the check does not read is never asked anything.
        if (!trashableKind(mount))
            continue;
        // Every look at a mount that may stop answering is bounded, however it answered before.
        const auto trashes = map.within(mount, [mount, haveHome, homeDevice = homeStat.st_dev, uid, uidText] {
            std::vector<std::string> here;
            struct stat top {};
            if (::lstat(mount.mountPoint.c_str(), &top) != 0 || !S_ISDIR(top.st_mode))
                return here;
            if ((haveHome && top.st_dev == homeDevice) || !writable(mount))
                return here;
            const std::string prefix = mount.mountPoint == "/" ? "" : mount.mountPoint;
            struct stat shared {};
            if (::lstat((prefix + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) &&
                (shared.st_mode & S_ISVTX))
                here.push_back(cleanupComparisonPath(prefix + "/.Trash/" + uidText));
            struct stat own {};
            const std::string ownPath = prefix + "/.Trash-" + uidText;
            if (::lstat(ownPath.c_str(), &own) != 0 ? errno == ENOENT : (S_ISDIR(own.st_mode) && own.st_uid == uid))
                here.push_back(cleanupComparisonPath(ownPath));
            return here;
        });
        if (!trashes) {
            if (notes && told.insert(mount.mountPoint).second)
                notes->push_back(MountMap::passedOverText("Trash folders", mount));
            continue;
        }
        found.insert(trashes->begin(), trashes->end());
    }
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

bool isInTrashFiles(std::string_view path, const std::vector<std::string>& folders) {
    for (const auto& folder : folders) {
        const std::string files = childPath(folder, "files");
        if (path.size() > files.size() && coversPath(files, path))
            return true;
    }
    return false;
}

bool mayBeInTrashFiles(std::string_view path, std::string_view homeTrash, uint32_t uid) {
    if (!homeTrash.empty() && coversPath(cleanupComparisonPath(homeTrash), path))
        return true;
    const std::string own = "/.Trash-" + std::to_string(uid) + "/files/";
    const std::string shared = "/.Trash/" + std::to_string(uid) + "/files/";
    return path.find(own) != std::string_view::npos || path.find(shared) != std::string_view::npos;
}

const MountInfo* mountHolding(const MountTable& mounts, std::string_view path) {
    const MountInfo* best = nullptr;
    for (const auto& mount : mounts.mounts()) {
        if (!coversPath(mount.mountPoint, path))
            continue;
        // The last of equally long mount points is the one on top (a later mount hides an earlier one).
        if (!best || mount.mountPoint.size() >= best->mountPoint.size())
            best = &mount;
    }
    return best;
}

bool isNetworkOrFuse(std::string_view fileSystem) noexcept {
    static constexpr std::array<std::string_view, 16> kNetwork = {
        "nfs", "nfs4",   "cifs",      "smb3",  "smbfs", "ncpfs", "afs",   "ceph",
        "9p",  "lustre", "glusterfs", "davfs", "sshfs", "gfs2",  "ocfs2", "fuse",
    };
    if (fileSystem == "fuseblk")
        return false;
    if (fileSystem.starts_with("fuse."))
        return true;
    for (auto name : kNetwork)
        if (fileSystem == name)
            return true;
    return false;
}

TrashFolder prepareTrashFolder(std::string_view itemPath, const std::string& homeTrash, uint32_t uid,
                               const MountTable& mounts) {
    const std::string realHomeTrash = realOrNearest(normalizedPath(homeTrash));
    const MountInfo* itemMount = mountHolding(mounts, itemPath);
    const MountInfo* homeMount = mountHolding(mounts, realHomeTrash);
    if (!itemMount)
        unusable(std::string(itemPath) + " lies on no known mount");

    if (homeMount && homeMount->mountPoint == itemMount->mountPoint) {
        // Missing folders of the home Trash are made one by one; an existing link on the way is refused by the open.
        std::string made;
        size_t start = 1;
        while (start <= realHomeTrash.size()) {
            size_t end = realHomeTrash.find('/', start);
            if (end == std::string::npos)
                end = realHomeTrash.size();
            made = realHomeTrash.substr(0, end);
            if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
                unusable(made + ": " + std::strerror(errno));
            start = end + 1;
        }
        const Descriptor trash(openFolder(realHomeTrash));
        if (trash.fd < 0)
            unusable(realHomeTrash + ": " + std::strerror(errno));
        prepareInside(trash.fd, uid, realHomeTrash);
        return {realHomeTrash, {}};
    }

    // The same file system mounted a second time (a bind mount of the home, say): an item the home Trash's mount also
    // shows belongs in the home Trash, and a rename between two mounts never succeeds, so it is refused, naming where
    // the home's own mount shows it. A Trash is never made at the top of such a mount, which may be the home itself.
    if (homeMount && homeMount->device == itemMount->device) {
        const std::string inFileSystem = pathInFileSystem(*itemMount, itemPath);
        if (coversPath(homeMount->root, inFileSystem))
            throw StorageError::unavailable("This item is in your home folder, reached here through a second mount (" +
                                            itemMount->mountPoint +
                                            "), where the Trash can’t take it. Move it to the Trash as " +
                                            pathThroughMount(*homeMount, inFileSystem) + ".");
    }

    const std::string top = itemMount->mountPoint;
    const Descriptor topFd(openFolder(top));
    if (topFd.fd < 0)
        unusable(top + ": " + std::strerror(errno));
    const std::string uidText = std::to_string(uid);

    // "<top>/.Trash/<uid>": only under a real, sticky folder the administrator made.
    struct stat shared {};
    if (fstatat(topFd.fd, ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const int sharedFd = openat(topFd.fd, ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sharedFd >= 0) {
            const Descriptor sharedFolder(sharedFd);
            const std::string path = childPath(childPath(top, ".Trash"), uidText);
            try {
                const Descriptor own(ownFolderAt(sharedFolder.fd, uidText.c_str(), uid, path));
                prepareInside(own.fd, uid, path);
                return {path, top};
            } catch (const StorageError&) {
                // Not ours to use (not a folder, a link, another owner's, no room to make it): the freedesktop rules
                // fall back to the user's own folder at the top.
            }
        }
    }
    // "<top>/.Trash-<uid>", ours alone.
    const std::string name = ".Trash-" + uidText;
    const std::string path = childPath(top, name);
    const Descriptor own(ownFolderAt(topFd.fd, name.c_str(), uid, path));
    prepareInside(own.fd, uid, path);
    return {path, top};
}

TrashFolderCache::~TrashFolderCache() {
    if (parentFd_ >= 0)
        close(parentFd_);
    for (auto& [mount, entry] : byMount_) {
        if (entry.files >= 0)
            close(entry.files);
        if (entry.info >= 0)
            close(entry.info);
    }
}

const TrashFolderCache::Entry& TrashFolderCache::folderFor(std::string_view itemPath, const std::string& homeTrash,
                                                           uint32_t uid, const MountTable& mounts) {
    const MountInfo* mount = mountHolding(mounts, itemPath);
    const std::string key = mount ? mount->mountPoint : std::string();
    if (const auto found = byMount_.find(key); found != byMount_.end())
        return found->second;
    Entry entry;
    entry.folder = prepareTrashFolder(itemPath, homeTrash, uid, mounts);
    Descriptor files(corvand_open_nofollow(childPath(entry.folder.path, "files").c_str(), O_DIRECTORY));
    Descriptor info(corvand_open_nofollow(childPath(entry.folder.path, "info").c_str(), O_DIRECTORY));
    if (files.fd < 0 || info.fd < 0)
        unusable(entry.folder.path);
    std::swap(entry.files, files.fd);
    std::swap(entry.info, info.fd);
    return byMount_.emplace(key, std::move(entry)).first->second;
}

int TrashFolderCache::parentFolder(const std::string& parent) {
    if (parentFd_ >= 0 && parent == parentPath_) {
        struct stat now {};
        if (fstatat(AT_FDCWD, parent.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(now.st_mode) &&
            static_cast<uint64_t>(now.st_dev) == parentDevice_ && static_cast<uint64_t>(now.st_ino) == parentInode_)
            return parentFd_;
    }
    if (parentFd_ >= 0)
        close(parentFd_);
    parentFd_ = -1;
    parentPath_.clear();
    const int fd = corvand_open_nofollow(parent.c_str(), O_DIRECTORY);
    if (fd < 0)
        return -1;
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    parentFd_ = fd;
    parentPath_ = parent;
    parentDevice_ = static_cast<uint64_t>(opened.st_dev);
    parentInode_ = static_cast<uint64_t>(opened.st_ino);
    return fd;
}

} // namespace corvand
