#pragma once
// The few places of the system the root helper may touch, and the two checks that decide whether a path the
// application sends lies inside them. Every privileged operation repeats these checks on the path it is given,
// whatever the application claims; the helper always passes SystemCatalog::production().

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/SystemCategory.h"

struct stat;

namespace corvand {

// A folder of system-wide startup items and the one extension its items have.
struct LaunchFolder {
    std::string path;
    std::string extension; // ".service" or ".desktop", compared case-sensitively
};

// A folder below the system cache folder whose entries its owner rebuilds by itself: apt's downloaded packages and
// indexes, the manual-page and font indexes.
struct RebuiltCache {
    std::string folder; // relative to the cache folder
    std::string suffix; // an entry's name ends with it and is longer; empty: any visible name
    bool filesOnly;     // only regular files qualify
};

// Folder texts are canonical (no symbolic link on the way) and compared as exact texts. An empty folder text
// matches nothing.
struct SystemCatalog {
    using Category = SystemCategory;

    std::string caches;                     // the system cache folder; only the entries of `rebuilt` qualify
    std::vector<RebuiltCache> rebuilt;      // the allow-list below `caches`, in scan order
    std::vector<std::string> logs;          // direct entries are system logs (crash reports, core dumps)
    std::string varLog;                     // rotated or compressed regular files directly in it are rotated logs
    std::string deletedUsers;               // disk images of deleted accounts (no Linux folder: empty)
    std::vector<LaunchFolder> launchFolders; // unit files and autostart entries that may be quarantined
    std::string quarantine;                 // where quarantined startup items go (created 0700, owned by the helper)
    std::string packageLists;               // dpkg's "<package>.list" files: an item named in one is never touched

    // /var/cache with rebuiltCaches(), /var/crash and /var/lib/systemd/coredump, /var/log, /etc/systemd/system (".service") and
    // /etc/xdg/autostart (".desktop"), /var/lib/Vellumin/Quarantine, /var/lib/dpkg/info.
    static const SystemCatalog& production();
    // apt/*.bin, apt/archives/*.deb, apt/archives/partial/*, fontconfig/*, man/*: never a service's working folder
    // (bind, …), nor debconf*, ldconfig or private.
    static const std::vector<RebuiltCache>& rebuiltCaches();

    // The category of `path`, or nothing when the helper must not treat it as system junk. Only direct, visible
    // entries of a catalog folder named through its canonical text qualify: caches (never names beginning with
    // "debconf", nor "ldconfig" or "private"), logs (any entry), rotated logs (regular files whose name ends in a
    // rotation number, optionally compressed, or in a compression extension). Reads the file system (realpath,
    // lstat); changes nothing. A folder below `caches` reached through another mount qualifies nothing, and neither
    // it nor an entry that is a mount point is asked anything (a file system there may no longer answer).
    std::optional<Category> category(const std::string& path) const;

    // True when `path` is a regular file directly in one of the launch folders, with that folder's extension, a
    // visible name, and not installed by a package: offersQuarantine applied to what the file system says of it, the
    // folder reached without a link.
    bool isRemovableLaunchJob(const std::string& path) const;

    // The one rule of what the helper quarantines, on what is known of a startup file (nothing is read): `path` names
    // a file with a visible name and its folder's extension directly in one of the launch folders, each taken below
    // `systemRoot` ("" for the system itself); the file is a regular file (`regularFile`: never a link, such as an
    // alias a package's unit is enabled under or a mask) and no package installed it. The screen offers "Quarantine…"
    // exactly where this holds, so it never offers what the helper refuses.
    bool offersQuarantine(std::string_view path, bool regularFile, bool packaged,
                          std::string_view systemRoot = {}) const;

    // True when `path` is listed in one of the package lists, or the lists exist but cannot be read.
    bool isPackageOwned(const std::string& path) const;
};

// The name and the parent of an absolute path as the catalog splits it ("/a/b" → "/a" and "b"; "/b" → "/" and "b").
struct PathParts {
    std::string parent;
    std::string name;
};
PathParts splitPath(std::string_view path);

// The status of `path` without following a link, taken only when its last step stays on its folder's mount: the
// resolution refuses to cross into another mount (EXDEV) before that mount's file system is asked anything, so the
// root of a hung network or FUSE mount is recognised without touching it. 0, or -1 with errno; a kernel without
// openat2 falls back to lstat.
int statWithinMount(const std::string& path, struct stat& st);

// True when `name` ends in "." and one or more ASCII digits, optionally followed by ".gz", ".bz2", ".xz" or ".zst",
// or ends in one of those compression extensions alone. Whole-string, ASCII-only matching.
bool isRotatedLogName(std::string_view name);

} // namespace corvand
