#pragma once
// Which freedesktop.org Trash folder takes an item, found or created safely.
//
// The home Trash is $XDG_DATA_HOME/Trash (default ~/.local/share/Trash). An item on another mount goes to that
// mount's own Trash: "<top>/.Trash/<uid>" when "<top>/.Trash" is a real folder (never a link) with the sticky bit and
// "<uid>" in it is (or can be made) the user's own folder, else "<top>/.Trash-<uid>", created owned by the user with mode 0700. An existing ".Trash-<uid>" that is not a
// folder, is a link, or belongs to another user is refused.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvand {

class MountTable;
struct MountInfo;

struct TrashFolder {
    std::string path; // the folder that holds "files" and "info"
    std::string top;  // the mount's top folder for a per-mount Trash; empty for the home Trash
    bool operator==(const TrashFolder&) const = default;
};


// The Trash folders of user `uid`, in cleanup comparison form: the home Trash (`homeTrash`) first, then, sorted,
// "<top>/.Trash/<uid>" of every writable local mount other than the home's whose "<top>/.Trash" is a real folder
// with the sticky bit, and "<top>/.Trash-<uid>" when it is missing or a real folder owned by the user (never a link).
// Which mounts are read is decided from the table first (local and removable disk file systems only); a mount of
// those that does not answer its probe (MountMap) is passed over, never waited for, with one line in `notes` naming
// it ("Trash folders on “share” weren’t checked: it isn’t responding.").
std::vector<std::string> trashFolderPaths(const std::string& home, const std::string& homeTrash, uint32_t uid,
                                          const MountTable& mounts, std::vector<std::string>* notes = nullptr);

// True when the comparison form `path` names an item in the Trash: it lies strictly inside the "files" folder of one
// of `folders` (trashFolderPaths). The records in "info", a desktop's "expunged" and other entries are not items.
bool isInTrashFiles(std::string_view path, const std::vector<std::string>& folders);

// True when `path` (comparison form) might lie inside the "files" folder of a Trash of user `uid`: below the home
// Trash or below a component ".Trash-<uid>" or ".Trash/<uid>". A textual test that lets callers skip reading the
// mounts for the many paths that cannot be Trash items.
bool mayBeInTrashFiles(std::string_view path, std::string_view homeTrash, uint32_t uid);

// The mount whose mount point is the longest prefix of `path` (textual, components whole), or nullptr.
const MountInfo* mountHolding(const MountTable& mounts, std::string_view path);

// True for network file systems and FUSE file systems other than "fuseblk" (a local disk driven by FUSE).
bool isNetworkOrFuse(std::string_view fileSystem) noexcept;

// The Trash for an item at `itemPath` (absolute, standardised): the home Trash when the item lies on the mount that
// holds the home Trash's folder (or, when that folder does not exist yet, its nearest existing ancestor), else the
// item's mount's Trash. An item on a second mount of the home Trash's file system that the home Trash's mount also
// shows (a bind mount of the home) belongs in the home Trash, which no rename from that mount reaches: it is refused
// with StorageError unavailable naming the item's spelling through the home's mount, and no Trash is made at the top
// of that mount. Creates what is missing ("files" and "info" with mode 0700), never through a link. Throws
// StorageError unavailable("The Trash on this volume isn’t usable: " + reason) when no safe Trash exists.
TrashFolder prepareTrashFolder(std::string_view itemPath, const std::string& homeTrash, uint32_t uid,
                               const MountTable& mounts);

// The Trash folders of one run, prepared once per mount and held open ("files" and "info" as descriptors), so moving
// many items costs each one only its own record and rename. Held descriptors keep naming the folders that were
// checked, even if a path is swapped for a link meanwhile. One thread; closes everything when destroyed.
class TrashFolderCache {
public:
    struct Entry {
        TrashFolder folder;
        int files = -1; // open "files"
        int info = -1;  // open "info"
    };

    TrashFolderCache() = default;
    TrashFolderCache(const TrashFolderCache&) = delete;
    TrashFolderCache& operator=(const TrashFolderCache&) = delete;
    ~TrashFolderCache();

    // The prepared, opened Trash for an item (prepareTrashFolder's rules and errors), reused for items of the same
    // mount.
    const Entry& folderFor(std::string_view itemPath, const std::string& homeTrash, uint32_t uid,
                           const MountTable& mounts);

    // An open descriptor of the folder `parent` (absolute, standardised), reached from "/" without following links
    // (corvand_open_nofollow), or -1 with errno set. The folder of the last item stays open: the next item of the
    // same folder reuses it while the path still leads to that very folder (same device and inode), else the path is
    // walked again, so a folder swapped for a link meanwhile is refused as before. The descriptor belongs to the
    // cache and holds until the next call.
    int parentFolder(const std::string& parent);

private:
    std::map<std::string, Entry> byMount_;
    std::string parentPath_;
    int parentFd_ = -1;
    uint64_t parentDevice_ = 0, parentInode_ = 0;
};

} // namespace corvand
