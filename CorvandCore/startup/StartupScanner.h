#pragma once
// The startup scanner: the systemd units and autostart entries that start programs at login or at boot. It reads and
// changes nothing else; stopping and removing items are the store's actions, which take the items and their stamps
// from here.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/FileStamp.h"

namespace corvand {

struct StartupItem {
    // Which folder an item came from. Raw values are the labels the screens show.
    enum class Scope : uint8_t { user, allUsers, system };

    std::string label;   // the unit name ("sync.service") or the desktop-file id ("org.example.Sync")
    std::string path;    // the unit file or desktop entry: the folder, "/" and the file name
    Scope scope = Scope::user;
    std::optional<std::string> program; // first word of ExecStart= / Exec=, prefixes and field codes removed
    std::vector<std::string> arguments; // the whole command, the program first; empty without one
    std::optional<bool> programExists;  // whether an absolute program exists; nothing for none or a relative one
    std::optional<std::string> owner;   // display name of the owning application, when known
    bool runAtLoad = false;  // a unit enabled by a WantedBy= link, or an autostart entry that is not turned off
    bool keepAlive = false;  // Restart= other than "no"
    bool disabled = false;   // masked (a link to /dev/null), Hidden=true or X-GNOME-Autostart-enabled=false
    // Turned off for this user by a file of the same name in the user's own place (a masked unit, an entry that is
    // turned off), not by its own file.
    bool offByOverride = false;
    std::optional<bool> loaded; // listed by the user manager; known only for units of the user's own account
    FileStamp stamp;         // lstat of the file when it was read
    bool isUnit = false;     // a systemd unit (false: an autostart entry)
    bool packaged = false;   // the file belongs to an installed package (set by markPackaged)

    const std::string& id() const noexcept { return path; }
    bool broken() const noexcept { return programExists == false; }
    // The file itself is what keeps a startup item off (a mask, Hidden=true, X-GNOME-Autostart-enabled=false): moving
    // it away would let that item start again, so it is never removed or quarantined.
    bool keepsItemOff() const noexcept { return disabled && !offByOverride; }
    bool operator==(const StartupItem&) const = default;
};

std::string_view rawValue(StartupItem::Scope scope) noexcept;
std::optional<StartupItem::Scope> startupScopeFrom(std::string_view raw) noexcept;

namespace StartupScanner {

// Unit files and desktop entries larger than this are left out.
inline constexpr int64_t kMaximumFileBytes = 1 << 20;

// Where each scope's files live. The defaults are the system's places: `home` + ".config/systemd/user" and
// ".config/autostart"; "/etc/systemd/user" and "/etc/xdg/autostart"; "/etc/systemd/system".
struct Places {
    std::string userUnits, userAutostart, allUnits, allAutostart, systemUnits;
    static Places forHome(const std::string& home, const std::string& systemRoot = "");
};

// Lists the items of every place: user, all users, system; in each, unit files (".service") before autostart entries
// (".desktop"), in name order. A file is read only when it is a regular file no larger than kMaximumFileBytes, opened
// without following a link and without blocking, and its descriptor's status equals the entry's lstat (it did not
// change between listing and reading); a unit file that is a link to /dev/null is a masked unit. Others are left
// out silently. An item for all users that the user's own place overrides with a file of the same name does not start
// by itself: a mask of the same unit name, or an autostart entry of the same id, turns it off (`offByOverride`).
// Then a stable sort: broken items first, then by owner or label ignoring case.
// `loadedUnits`: the user manager's loaded unit names, or nothing when they could not be read. `appNames`: desktop
// ids (without ".desktop") to application names.
std::vector<StartupItem> scan(const Places& places, const std::optional<std::set<std::string>>& loadedUnits,
                              const std::map<std::string, std::string>& appNames);

// Reads one unit file or desktop entry under the rules of `scan`; nothing when it is left out.
std::optional<StartupItem> readItem(int folder, const std::string& folderPath, const std::string& name,
                                    StartupItem::Scope scope, const std::optional<std::set<std::string>>& loadedUnits,
                                    const std::map<std::string, std::string>& appNames);

// The item built from a unit file's text (no file-system access besides the program check).
StartupItem itemFromUnit(std::string_view text, std::string name);
// The item built from a desktop entry's text.
StartupItem itemFromDesktop(std::string_view text, std::string name);

// The items that start the file at `path`, in their given order: those whose own file is that path, or one of whose
// absolute arguments names it. Paths compare in normal form ("a//b/./c" names "a/b/c"); relative arguments are not
// looked at. Linux programs have no enclosing bundle, so only the file itself is matched.
std::vector<StartupItem> persistence(const std::string& path, const std::vector<StartupItem>& items);

// Sets `packaged` on the items for all users and the system services whose file an installed package lists: a line of
// one of the "*.list" files in `packageLists` (dpkg's lists, /var/lib/dpkg/info) equal to the item's path. Those files
// are the system's own and stay out of reach of the quarantine. Lists are read no-follow and at most 64 MiB each; an
// unreadable folder marks nothing.
void markPackaged(std::vector<StartupItem>& items, const std::string& packageLists);
// The lines of one package's file list (one path per line, "\n" separated, no trimming) that are in `wanted`.
std::vector<std::string> listedPaths(std::string_view listText, const std::set<std::string_view>& wanted);

// Once the unit file at `unitPath` has left its folder: removes the links that enabled it, those in the folder's
// "<target>.wants" and "<target>.requires" folders and aliases in the folder itself whose target names that path
// (absolute, or relative to the link's folder). The folder is opened without following a link from "/", subfolders
// no-follow relative to it, and each link is read and removed relative to its open folder; links that point elsewhere
// stay. Nothing is removed while something of the unit's name is in the folder. Returns how many links went.
size_t removeEnablementLinks(const std::string& unitPath);

// The names in the open folder `folder` but "." and "..", sorted by bytes; empty when it cannot be listed.
std::vector<std::string> folderEntries(int folder);

// The whole regular file `name` in the open folder `folder` under the rules of `scan` (no-follow, non-blocking, at
// most kMaximumFileBytes, unchanged between lstat and open), or nothing.
std::optional<std::string> readBoundedFile(int folder, const std::string& name);

// What the user is told when a file that keeps a startup item off would be moved away.
inline constexpr const char* kMaskKeepsItemOff =
    "It’s masked, and the mask is what keeps it from starting. Moving the mask away would let it start again.";
inline constexpr const char* kEntryKeepsItemOff =
    "This entry is what turns it off. Moving the entry away would let it start again.";
// The same for a whole folder that holds such a file (a startup folder, or one above it).
inline constexpr const char* kFolderHoldsMask =
    "This folder holds a mask that keeps a startup item from starting. Moving the folder away would let it start "
    "again.";
inline constexpr const char* kFolderHoldsOffEntry =
    "This folder holds an entry that turns a startup item off. Moving the folder away would let it start again.";

// Whether the entry `name` of the open folder `folder` is itself the switch that keeps a startup item off: a link to
// /dev/null (systemd's mask, of any unit type) or a desktop entry that says Hidden=true or
// X-GNOME-Autostart-enabled=false (read under the rules of `scan`). The text for it (kMaskKeepsItemOff or
// kEntryKeepsItemOff), or nothing.
std::optional<std::string_view> keepsItemOffText(int folder, const std::string& name);

// The owner rule: the application whose desktop id equals the candidate or, followed by ".", begins it (ignoring
// case); the candidates are the label (a unit's without ".service", an entry's id).
std::optional<std::string> owner(std::string_view label, const std::map<std::string, std::string>& appNames);

} // namespace StartupScanner

} // namespace corvand
