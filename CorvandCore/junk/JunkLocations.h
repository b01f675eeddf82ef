#pragma once
// Where junk lives in a home folder, and the rules that decide for one path whether it is junk.
//
// Places (all below the home folder):
//   app caches        each entry of ~/.cache (developer locations and protected names excepted)
//   container caches  ~/.var/app/<id>/cache
//   logs              ~/.local/state/<x>/log*, ~/.xsession-errors.old, ~/.local/share/xorg/*.log.old
//   developer caches  the whole-item locations of developerLocations()
//   Trash             the home Trash ($XDG_DATA_HOME/Trash) and the per-mount Trash folders of writable local mounts
// Nothing here changes the disk; the mounts are read anew on every call unless the context carries a table.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "cleanup/CleanupContext.h"
#include "cleanup/RemovalTarget.h"
#include "junk/JunkReport.h"

namespace corvand::JunkScanner {

// Developer cache locations relative to the home folder, each one item as a whole. Distinct and none inside another
// (checked once, at first use).
const std::vector<std::string_view>& developerLocations();
// Throws std::logic_error when two locations of `table` are equal or one lies inside another (the scan lists each
// location as its own item: nested keys would count bytes twice). developerLocations() checks itself with it.
void checkLocationTable(const std::vector<std::string_view>& table);
// True when `location` is a folder whose children are separate items. No Linux location is; kept for the rule.
bool isFolderOfItems(std::string_view location) noexcept;
// Lower-case names of cache folders that are never junk: a name n protects n and every "n.<more>".
const std::unordered_set<std::string>& protectedCacheNames();
// Extensions (lower case) of installers in the download folder.
const std::unordered_set<std::string>& installerExtensions();

// The folders whose contents are junk, in comparison form: ~/.cache, then the folder-of-items developer locations.
std::vector<std::string> roots(const std::string& home);
// The developer locations that are junk as a whole, in comparison form.
std::set<std::string> exactItems(const std::string& home);

// The Trash folders of this user: the home Trash first, then, sorted, "<top>/.Trash/<uid>" of every writable local
// mount other than the home's whose "<top>/.Trash" is a real folder with the sticky bit, and "<top>/.Trash-<uid>"
// when it is missing or a real folder owned by the user (never a link).
std::vector<std::string> trashFolders(const CleanupContext& context);
// True when `path` is an item in a Trash folder of trashFolders(): strictly inside its "files" folder.
bool isTrashItem(std::string_view path, const CleanupContext& context);
// True when `path` may be deleted outright as junk: a Trash item, or (not protected) a developer location as a
// whole, anything strictly inside ~/.cache except protected names, a container cache and anything in it, and the
// log places above.
bool isJunkPath(std::string_view path, const CleanupContext& context);
// Installs isJunkPath as the context's junk rule for the safety policy's permanent deletes.
void installJunkRule(CleanupContext& context);

// The identifier of the application that owns a cache path: the <id> of ".var/app/<id>/…", else the last component.
std::string cacheOwnerIdentifier(std::string_view path);
// True when an app-cache item's owner runs: its owner identifier, lower-cased, equals a running identifier or
// begins with one followed by ".". `running` holds lower-case identifiers.
bool isInUse(const JunkItem& item, const std::unordered_set<std::string>& running);
// The removal target of an item: delete with identity only for "remove" categories, else trash with the full stamp.
RemovalTarget target(const JunkItem& item);

} // namespace corvand::JunkScanner
