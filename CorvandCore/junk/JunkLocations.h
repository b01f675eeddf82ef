#pragma once
// Where junk lives in a home folder, and the rules that decide for one path whether it is junk.
//
// Places (the home folder and the XDG folders of the context's table of places: ~/.cache stands for the cache home,
// ~/.local/state for the state home, ~/.local/share for the data home, wherever the variables put them):
//   app caches        each entry of ~/.cache (developer locations, the folders that hold them, protected names and
//                     Vellumin's own caches excepted)
//   container caches  ~/.var/app/<id>/cache (Vellumin's own excepted)
//   logs              folders named "log" or "logs" and files ending ".log" directly in ~/.local/state/<app>/,
//                     ~/.xsession-errors.old, ~/.local/share/xorg/*.log.old
//   developer caches  the whole-item locations of developerLocations(); a "*" component stands for any one name, so
//                     only the rebuildable parts of a tool's folder are taken (JetBrains' caches, index and log of
//                     each IDE, never its LocalHistory; Poetry's cache and artifacts, never its virtualenvs)
//   Trash             the home Trash ($XDG_DATA_HOME/Trash) and the per-mount Trash folders of writable local mounts
// The home, the account folders, the XDG user folders and every folder above one of them are never junk, whatever
// place the table gives (a scan also compares their device and inode).
// Nothing here changes the disk; the mounts are read anew on every call unless the context carries a table.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "common/PlaceTable.h"
#include "cleanup/RemovalTarget.h"
#include "junk/HeldFiles.h"
#include "junk/JunkReport.h"

namespace corvand::JunkScanner {

// Developer cache locations relative to the home folder, each one item as a whole; a "*" component matches any one
// name. Distinct and none inside another (checked once, at first use).
const std::vector<std::string_view>& developerLocations();
// Throws std::logic_error when two locations of `table` are equal or one lies inside another (the scan lists each
// location as its own item: nested keys would count bytes twice). developerLocations() checks itself with it.
void checkLocationTable(const std::vector<std::string_view>& table);

// Location patterns: absolute paths whose "*" components match any one name (never an empty one).
// `path` matches `pattern` component by component.
bool matchesLocation(std::string_view pattern, std::string_view path);
// `path` matches `pattern` or lies inside a path that does.
bool atOrBelowLocation(std::string_view pattern, std::string_view path);
// `path` is a folder above `pattern`: a proper prefix of it, component by component ("/h/.cache/JetBrains" leads
// to "/h/.cache/JetBrains/*/caches").
bool leadsToLocation(std::string_view path, std::string_view pattern);
// True when `location` is a folder whose children are separate items. No Linux location is; kept for the rule.
bool isFolderOfItems(std::string_view location) noexcept;
// Lower-case names of cache folders that are never junk: a name n protects n and every "n.<more>". Vellumin's own
// cache names are among them.
const std::unordered_set<std::string>& protectedCacheNames();
// True when the lower-cased `name` is a protected name n or begins with n followed by ".".
bool isProtectedCacheName(std::string_view name);
// True when `name` names Vellumin's own cache or state folder ("Vellumin", "Corvand", "com.ferolt.corvand" and their
// ".<more>" and "-<more>" variants), in any letter case.
bool isOwnCacheName(std::string_view name);
// Extensions (lower case) of installers in the download folder.
const std::unordered_set<std::string>& installerExtensions();

// The folders whose contents are junk, in comparison form: ~/.cache, then the folder-of-items developer locations.
std::vector<std::string> roots(const PlaceTable& places);
std::vector<std::string> roots(const std::string& home);
// The developer locations that are junk as a whole, in comparison form (patterns keep their "*").
std::set<std::string> exactItems(const PlaceTable& places);
std::set<std::string> exactItems(const std::string& home);
// True when `path` (comparison form) is one of exactItems(), a pattern matching by its components.
bool isDeveloperItem(std::string_view path, const PlaceTable& places);
// True when `path` (comparison form) is a folder above a developer location (~/.cache/JetBrains, ~/.cache/pypoetry):
// only the locations below it are junk, never the folder as a whole nor its other contents.
bool holdsDeveloperItems(std::string_view path, const PlaceTable& places);

// The folder where Xorg keeps the logs of earlier sessions, "<data home>/xorg", or empty when the data
// home is no fit to delete from (the home, a folder holding the user's own folders or another base folder): the
// session follows a data home as named, but nothing is deleted from one that holds more than programs' data.
// With `mounts`, nothing is asked of a mount there that does not answer.
std::string xorgLogFolder(const PlaceTable& places, const MountMap* mounts = nullptr);

// The Trash folders of this user: the home Trash first, then, sorted, "<top>/.Trash/<uid>" of every writable local
// mount other than the home's whose "<top>/.Trash" is a real folder with the sticky bit, and "<top>/.Trash-<uid>"
// when it is missing or a real folder owned by the user (never a link). A mount that does not answer is passed over
// with a line in `notes` (trashFolderPaths).
std::vector<std::string> trashFolders(const CleanupContext& context, std::vector<std::string>* notes = nullptr);
// True when `path` is an item in a Trash folder of trashFolders(): strictly inside its "files" folder.
bool isTrashItem(std::string_view path, const CleanupContext& context);
// True when `path` may be deleted outright as junk: never the home, one of the user's own folders (the table's
// userFolders, the context's) or a folder above one; else a Trash item, or (not protected) a developer location as a
// whole, anything strictly inside ~/.cache except protected names, a container cache and anything in it, and the
// log places above.
bool isJunkPath(std::string_view path, const CleanupContext& context);
// Installs isJunkPath as the context's junk rule for the safety policy's permanent deletes.
void installJunkRule(CleanupContext& context);

// The identifier of the application that owns a cache path: the <id> of ".var/app/<id>/…", else the last component.
std::string cacheOwnerIdentifier(std::string_view path);
// True when a cache item (app or developer cache) is in use: a process of the user holds a file open at or below it
// (`held`), or, for an app cache, its owner runs: its owner identifier, lower-cased, equals a running identifier or
// begins with one followed by ".". `running` holds lower-case identifiers.
bool isInUse(const JunkItem& item, const std::unordered_set<std::string>& running, const HeldFiles& held);
// True for the categories whose items can be in use: app caches and developer caches.
bool canBeInUse(std::string_view category) noexcept;
// The removal target of an item: delete with identity only for "remove" categories, else trash with the full stamp.
RemovalTarget target(const JunkItem& item);

} // namespace corvand::JunkScanner
