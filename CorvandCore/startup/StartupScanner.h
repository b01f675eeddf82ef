#pragma once
// The startup scanner: the systemd units and autostart entries that start programs at login or at boot. It reads and
// changes nothing else; stopping and removing items are the store's actions, which take the items and their stamps
// from here.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/FileStamp.h"
#include "common/PlaceTable.h"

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
    bool disabled = false;   // masked (a link to /dev/null or an empty unit file), Hidden=true or
                             // X-GNOME-Autostart-enabled=false
    // Turned off for this user by a file of the same name in the user's own place (a masked unit, an entry that is
    // turned off), not by its own file.
    bool offByOverride = false;
    // A file of the same name stands in a less important place (a user's entry or unit over an all-users one, an
    // all-users entry over one of a later config folder): this file is read in its place.
    bool overrides = false;
    std::optional<bool> loaded; // listed by the user manager; known only for units of the user's own account
    FileStamp stamp;         // lstat of the file when it was read
    bool isUnit = false;     // a systemd unit (false: an autostart entry)
    bool packaged = false;   // the file belongs to an installed package (set by markPackaged)

    const std::string& id() const noexcept { return path; }
    bool broken() const noexcept { return programExists == false; }
    // The file itself is what keeps a startup item off: a mask (always), or an entry saying Hidden=true or
    // X-GNOME-Autostart-enabled=false where it overrides an entry of its name that would otherwise start. Moving it
    // away would let that item start again, so it is never removed or quarantined. An entry turned off that overrides
    // nothing keeps nothing off: removing it changes nothing that starts.
    bool keepsItemOff() const noexcept { return disabled && !offByOverride && (isUnit || overrides); }
    bool operator==(const StartupItem&) const = default;
};

std::string_view rawValue(StartupItem::Scope scope) noexcept;
std::optional<StartupItem::Scope> startupScopeFrom(std::string_view raw) noexcept;

namespace StartupScanner {

// Unit files and desktop entries larger than this are left out.
inline constexpr int64_t kMaximumFileBytes = 1 << 20;

// Where each scope's files live, taken from the table of places: the account's "<config home>/systemd/user" and
// "<config home>/autostart"; all users' "<system root>/etc/systemd/user" and "<each config folder>/autostart" (most
// important first, /etc/xdg by default); the system's "<system root>/etc/systemd/system". Each is resolved
// (resolvedRoot), so a linked folder names the real one, as a scan reports it.
struct Places {
    std::string userUnits, userAutostart, allUnits;
    std::vector<std::string> allAutostart;
    std::string systemUnits;
    static Places forTable(const PlaceTable& places);
    // forTable of PlaceTable::forHome(home, {}, systemRoot): the default places of that home, no variables.
    static Places forHome(const std::string& home, const std::string& systemRoot = "");
};

// Unit file names carry a unit type: ".service", ".socket", ".timer", ".target", ".path", ".mount", ".automount",
// ".swap", ".slice", ".scope", ".device".
bool isUnitFileName(std::string_view name) noexcept;

// Lists the items of every place: user, all users, system; in each, unit files (".service") before autostart entries
// (".desktop"), in name order. A file is read only when it is a regular file no larger than kMaximumFileBytes, opened
// without following a link and without blocking, and its descriptor's status equals the entry's lstat (it did not
// change between listing and reading); a unit file that is a link to /dev/null or an empty regular file is a masked
// unit, as systemd takes both. A larger desktop entry is listed with only what turns it off (read in bounded
// pieces, entryTurnedOff), no command. Others are left out silently. An item for all users that the user's own place (or a
// more important config folder) overrides with a file of the same name does not start by itself: a mask of the same
// unit name, or an autostart entry of the same id that is turned off, turns it off (`offByOverride`); the overriding
// item is marked `overrides`.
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

// Whether the entry `name` of the open folder `folder` is itself the switch that keeps a startup item off: a mask
// (a link to /dev/null, or an empty regular file named as a unit: systemd masks both, of any unit type), or a desktop
// entry that says Hidden=true or X-GNOME-Autostart-enabled=false where an entry of its name stands in one of the
// less important folders `overridden` (opened no-follow from "/"). The entry's keys are read whatever its size, in
// bounded pieces, without following a link; an entry that overrides one and cannot be read is taken to be the switch.
// The text for it (kMaskKeepsItemOff or kEntryKeepsItemOff), or nothing.
std::optional<std::string_view> keepsItemOffText(int folder, const std::string& name,
                                                 const std::vector<std::string>& overridden);

// Whether a desktop entry's text turns it off: Hidden=true or X-GNOME-Autostart-enabled=false in its
// "[Desktop Entry]" group (the last of each key counts), read line by line from `read`, which fills a buffer and
// returns how many bytes it gave (0 at the end, negative on an error). Memory stays bounded whatever the size: only
// the first bytes of a long line are kept. Nothing when `read` failed.
std::optional<bool> entryTurnedOff(const std::function<long(char* buffer, size_t size)>& read);

// The owner rule: the application whose desktop id equals the candidate or, followed by ".", begins it (ignoring
// case); the candidates are the label (a unit's without ".service", an entry's id).
std::optional<std::string> owner(std::string_view label, const std::map<std::string, std::string>& appNames);

} // namespace StartupScanner

} // namespace corvand
