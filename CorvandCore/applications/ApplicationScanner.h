#pragma once
// The application inventory: the installed applications (desktop entries and AppImages), the files and folders of
// the user's that belong to each of them, and the support entries that no installed application claims.
//
// An application is a desktop entry of Type=Application that is neither NoDisplay nor Hidden and whose TryExec
// program exists, found in the system, local, Flatpak and Snap application folders, or an AppImage file. Its
// identifier is the desktop-file id without ".desktop", or the Flatpak id of an exported entry. `system` means the
// user cannot remove it here: a package manager owns it (dpkg, a Flatpak system installation, Snap) or it lies
// outside the home folder. An AppImage and the user's launchers of it are one application. Vellumin's own files
// (OwnFiles) are never support entries of any application nor leftovers. An entry that cannot be read is skipped
// with a note; only problems that could hide an application's files make the inventory partial. The scan only
// reads; nothing on disk changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "applications/PackageInfo.h"
#include "cleanup/RemovedPaths.h"
#include "common/OwnFiles.h"
#include "common/PlaceTable.h"
#include "common/ScanControl.h"

namespace corvand {

inline constexpr const char* kExactIdentifier = "Exact identifier";
inline constexpr const char* kReviewOwnership = "Review ownership";
inline constexpr const char* kSharedSystem = "Shared / system";
inline constexpr const char* kUnavailablePartial = "Unavailable / partial";

// One file or folder that belongs, or may belong, to an application.
struct SupportItem {
    std::string path;
    int64_t bytes = 0;      // allocated bytes of the entry and everything below it (what was counted)
    std::string kind;       // the label of the folder it was found in ("Cache", "Preferences (System)" …)
    std::string confidence; // kExactIdentifier, kReviewOwnership or kSharedSystem
    bool measured = true;   // the measurement was complete

    std::string_view name() const noexcept;
    std::string sizeDescription() const;
    bool operator==(const SupportItem&) const = default;
};

// Where an application came from, which decides how it is removed.
enum class AppOrigin { packaged, localEntry, flatpakSystem, flatpakUser, snap, appImage };

struct InstalledApplication {
    std::string path;     // the desktop entry or AppImage as the walk met it (links not resolved)
    std::string name;     // Name=, else the file name without its extension
    std::string bundleID; // the identifier; empty for an AppImage
    std::string version;  // from the package manager, else "Unknown"
    int64_t bytes = 0;    // allocated bytes of the application itself (its package's installed size when packaged)
    bool system = false;
    std::vector<SupportItem> support; // claimed support entries, largest first
    bool measured = true;
    // Beside the record: how it was installed and how it shows.
    AppOrigin origin = AppOrigin::packaged;
    std::string icon;       // the entry's Icon= (a theme name or an absolute path), empty for none
    std::string executable; // the file name of the program the entry runs, empty when unknown
    std::string package;    // the owning package or Flatpak/Snap name, for the removal hint
    // What an uninstall moves to the Trash before the support files: the entry or AppImage first, then the program
    // or the Flatpak deployment (or, for an AppImage with launchers, the launchers and then the AppImage). Empty for a
    // system application.
    std::vector<std::string> installPaths;
    // The allocated bytes of each of installPaths, in the same order; `bytes` is their sum.
    std::vector<int64_t> installBytes;

    // bytes plus every support item's bytes, saturating at the largest signed 64-bit value.
    int64_t total() const noexcept;
    // formatBytes(total), or "At least … · partial" when anything was not fully measured.
    std::string sizeDescription() const;
    // How the system removes a system application ("Installed by the package …"); empty for the others.
    std::string removalHint() const;
    bool operator==(const InstalledApplication&) const = default;
};

struct AppInventory {
    std::vector<InstalledApplication> apps; // largest total first
    std::vector<SupportItem> orphans;       // possible leftovers no application claims, largest first
    std::vector<std::string> issues;        // at most 100, in the order met
    bool partial = false;
    // What was passed over without making the inventory partial (an application entry that cannot be read), at most
    // 100, in the order met.
    std::vector<std::string> notes;

    // The inventory without what `removed` covers; the support entries of removed applications become orphans when
    // the inventory was complete. The receiver is unchanged.
    AppInventory removing(const RemovedPaths& removed) const;
    bool operator==(const AppInventory&) const = default;
};

// A folder the scan looks into for applications.
struct AppRoot {
    enum class Kind { system, local, flatpakSystem, flatpakUser, snap, appImages, extra };
    std::string path;
    Kind kind = Kind::system;
    bool optional = false; // missing without an issue
};

// A folder whose direct children are support entries.
struct SupportLocation {
    std::string path;
    std::string kind;
};

struct AppScanPlaces {
    std::string systemRoot = "/"; // prefix of every system path ("/" for this machine)
    std::string home;
    std::string dataHome; // the user's data folder (its Flatpak installation); empty: home/.local/share
    std::vector<AppRoot> roots;
    std::vector<SupportLocation> support;
    std::vector<std::string> searchPath; // folders TryExec names are looked up in (already below systemRoot)
    OwnFiles own; // Vellumin's own files: never a support entry of any application, never a leftover
};

namespace ApplicationScanner {

// The standard places below `systemRoot` and the table's home and XDG folders (entries and the Flatpak installation
// in the data home; "Support", "Cache", "Preferences", "Saved State" and "Launch Agent" in the data, cache, config
// and state homes), then the `extra` folders the user added (searched for desktop entries and AppImages at any
// depth). `searchPath`: the PATH folders, below systemRoot unless inside the home. `own` is
// OwnFiles::forPlaces(table); a caller adds the support folder it uses when that lies elsewhere.
AppScanPlaces standardPlaces(const std::string& systemRoot, const PlaceTable& table,
                             const std::vector<std::string>& extra, const std::vector<std::string>& searchPath);

// Builds the inventory. `progress` is called on the caller's thread. Never throws.
AppInventory scan(const ScanControl& control, const std::function<void(const std::string&)>& progress,
                  const AppScanPlaces& places, const PackageQueries& queries);

// Bytes allocated below `path` and whether the measurement was complete.
std::pair<int64_t, bool> measureStatus(const std::string& path, const ScanControl& control);

// The names a support entry of the identifier `bundleID` has: the identifier, and it followed by ".desktop", ".conf"
// and ".json". Exact case.
std::unordered_set<std::string> exactNames(const std::string& bundleID);
// A name that extends an identifier of at least three parts whose last part has at least four characters, ignoring
// case, and is not one of its exact names.
bool familyMatch(std::string_view name, std::string_view bundleID);

// How an application claims a support entry named `name`: none, exactly (by identifier), by its name or program, or
// by family.
enum class Claim { none, exact, byName, family };
Claim claim(const InstalledApplication& app, std::string_view name);

// An unclaimed entry worth measuring: its name begins with "com.", "io." or "org." but not "com.apple.".
bool isLeftoverCandidate(std::string_view name);

} // namespace ApplicationScanner

} // namespace corvand
