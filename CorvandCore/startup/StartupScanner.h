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
    // A loaded unit of the user's own that the user manager loads from another file of its name (its FragmentPath,
    // set by the store): this file is a stale copy, and removing it changes nothing that runs or starts.
    std::optional<std::string> runsFrom;
    FileStamp stamp;         // lstat of the file when it was read
    bool isUnit = false;     // a systemd unit (false: an autostart entry)
    bool packaged = false;   // the file belongs to an installed package (set by markPackaged)
    bool regularFile = false; // lstat found a regular file, not a link (an alias, an enablement link, a mask)
    // The root helper would quarantine it (SystemCatalog::offersQuarantine, set by the store): an item for all users
    // or a system service the screen offers to quarantine.
    bool quarantinable = false;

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
// "<config home>/autostart" of every config home (PlaceTable::configHomes: the configured one, the one the variable
// names where the table passed it over, and ~/.config, since systemd's user manager and the desktop may each read any); all users'
// "<system root>/etc/systemd/user" and "<each config folder>/autostart" (most important first, /etc/xdg by default);
// the system's "<system root>/etc/systemd/system". Each is resolved (resolvedRoot), so a linked folder names the real
// one, as a scan reports it; a folder two config homes share is named once.
struct Places {
    // The configured config home's folders: the first of userUnitFolders and userAutostartFolders.
    std::string userUnits, userAutostart, allUnits;
    std::vector<std::string> allAutostart;
    std::string systemUnits;
    // The user's unit and autostart folders of every config home, the configured one first.
    std::vector<std::string> userUnitFolders, userAutostartFolders;

    // One startup folder as it is read: its scope, and the less important folders whose entries of the same name its
    // own replace (`overridden`).
    struct Folder {
        std::string path;
        StartupItem::Scope scope = StartupItem::Scope::user;
        std::vector<std::string> overridden;
    };
    // Every startup folder, in the order scan reads them: each config home's units then its autostart entries, all
    // users' units, each all-users autostart folder, the system's units. A user's unit replaces the all-users unit of
    // its name; a user's autostart entry replaces the entry of its id in every all-users autostart folder, and an
    // all-users autostart folder's entry the one in each folder after it. The user's folders of two config homes
    // stand side by side: neither replaces the other. The safety rule judges a folder's entries against the same
    // `overridden` lists, so the screen and the rule agree on which file keeps what off.
    std::vector<Folder> folders() const;

    static Places forTable(const PlaceTable& places);
    // forTable of PlaceTable::forHome(home, {}, systemRoot): the default places of that home, no variables.
    static Places forHome(const std::string& home, const std::string& systemRoot = "");
};

// Unit file names carry a unit type: ".service", ".socket", ".timer", ".target", ".path", ".mount", ".automount",
// ".swap", ".slice", ".scope", ".device".
bool isUnitFileName(std::string_view name) noexcept;

// Lists the items of every place (Places::folders, in that order); in each, unit files (".service") and autostart
// entries (".desktop") in name order. Entries are read as systemd and the desktop read them, through links: an entry
// that is a link is judged by the file it leads to (through every link), and the item keeps the entry's own path and
// stamp. A file is read only when what the entry leads to is a regular file no larger than kMaximumFileBytes, opened
// without blocking, and the opened file's status equals the one taken before (it did not change between listing and
// reading; an entry that is no link is opened without following one). A unit file that leads to /dev/null, or to an
// empty regular file, is a masked unit, as systemd takes both. A larger desktop entry is listed with only what turns
// it off (read in bounded pieces, entryTurnedOff), no command. Others (a dangling link, a FIFO, a device, a folder,
// an unreadable file) are left out silently. An item whose name stands in a folder it replaces (entryStands over the
// folder's `overridden`) is marked `overrides`; the item it replaces does not start by itself, and a mask of the same
// unit name or an autostart entry of the same id that is turned off turns it off (`offByOverride`, unless its own
// file already turns it off).
// Then a stable sort: broken items first, then by owner or label ignoring case.
// `loadedUnits`: the user manager's loaded unit names, or nothing when they could not be read. `appNames`: desktop
// ids (without ".desktop") to application names.
// A folder, or an entry whose links lead, onto a mount that does not answer (MountMap) is passed over, never waited
// for, with one line a mount in `notes` ("Startup items on “share” weren’t checked: it isn’t responding."); so is
// the existence of a program on such a mount (not known missing, so not broken).
std::vector<StartupItem> scan(const Places& places, const std::optional<std::set<std::string>>& loadedUnits,
                              const std::map<std::string, std::string>& appNames,
                              std::vector<std::string>* notes = nullptr);

// Reads one unit file or desktop entry under the rules of `scan`; nothing when it is left out. Whether it replaces
// another (`overrides`) and what it does to the items of other folders are scan's.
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

// The whole regular file `name` in the open folder `folder`, not through a link (no-follow, non-blocking, at most
// kMaximumFileBytes, unchanged between lstat and open), or nothing.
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

// What the user is told when an entry that replaces another of its name cannot be read: whether it keeps that item
// off is not known, so it stays.
inline constexpr const char* kEntryUnreadable =
    "This entry can’t be read, so Vellumin can’t tell whether it turns a startup item off. Moving it away could let "
    "that item start again.";

// Whether an entry of `name` stands in one of `folders`, as the desktop and systemd find one: the name leads, through
// every link, to a regular file (readable or not). A dangling link, a folder, a FIFO or a device is no entry. The
// folders are opened as they are named, through links. The one test of which entries a startup file replaces, used by
// scan and by keepsItemOffText alike.
bool entryStands(const std::vector<std::string>& folders, const std::string& name);

// Whether the entry `name` of the open folder `folder` is itself the switch that keeps a startup item off, judged by
// what it leads to, through links, as systemd and the desktop read it: a mask (a unit name leading to /dev/null or to
// an empty regular file: systemd masks both, of any unit type), or a desktop entry whose file says Hidden=true or
// X-GNOME-Autostart-enabled=false where an entry of its name stands (entryStands) in one of the less important
// folders `overridden`. The entry's keys are read whatever its size, in bounded pieces. An entry that leads to no
// regular file (a dangling link, a FIFO, a device, a folder) is no entry the desktop reads and keeps nothing off; a
// regular file that cannot be read, where it replaces one, may be the switch (kEntryUnreadable).
// The text for it (kMaskKeepsItemOff, kEntryKeepsItemOff or kEntryUnreadable), or nothing.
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
