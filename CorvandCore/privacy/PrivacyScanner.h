#pragma once
// The privacy scanner: the browsing-history and cookie files of the user's browsers, one item per profile and kind
// of data, and the removal targets that send a chosen item to the Trash. It reads folder listings, file metadata,
// Chromium's "Local State" for profile names and Firefox's "profiles.ini" for its profiles; it never opens a history
// or cookie database.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/PlaceTable.h"

#include "cleanup/RemovalTarget.h"
#include "common/FileStamp.h"

namespace corvand {

struct PrivacyItem {
    enum class Kind : uint8_t { history, cookies };
    struct File {
        std::string path;
        FileStamp stamp;
        bool operator==(const File&) const = default;
    };

    std::string browser;     // display name from the browser table
    std::string identifier;  // the browser's desktop-file id
    std::string profile;     // the profile's display name
    std::string profilePath; // absolute path of the profile folder
    Kind kind = Kind::history;
    std::vector<File> files; // the existing files of this kind, in table order (a database before its siblings)
    int64_t bytes = 0;       // allocated bytes of `files` when scanned

    // browser "|" profilePath "|" the kind's raw value.
    std::string id() const;
    std::string_view consequence() const noexcept;
    bool operator==(const PrivacyItem& other) const { return id() == other.id(); }
};

std::string_view rawValue(PrivacyItem::Kind kind) noexcept;

struct BrowserRow {
    std::string_view name;        // "Google Chrome"
    std::string_view identifier;  // its desktop-file id
    std::string_view folder;      // the data folder as the XDG defaults name it relative to the home folder
    bool chromium;
    std::vector<std::string_view> executables; // process names that mean the browser runs
    std::string_view flatpak;                  // its Flatpak application id
};

// A Firefox profile as "profiles.ini" lists it.
struct FirefoxProfile {
    std::string name;
    std::string path;     // as written
    bool relative = true; // IsRelative=1 (the default when the key is missing)
};

// What PrivacyScanner::checkedTargets gives: the targets to move and the paths left out, both in item order.
struct PrivacyTargets {
    std::vector<RemovalTarget> targets;
    std::vector<std::string> leftOut;
};

namespace PrivacyScanner {

extern const std::vector<BrowserRow> browsers;
// Databases looked for in a profile, in order; each is followed by its "-journal", "-wal" and "-shm" siblings.
extern const std::vector<std::string_view> chromiumHistory;
extern const std::vector<std::string_view> chromiumCookies;
extern const std::vector<std::string_view> firefoxCookies;

// Every item of every browser in the table's places (a folder below ".config" lies in the config home, wherever the
// XDG variables put it): by table row, then profile path, then kind (history first). A browser or profile folder that
// leads onto a mount that does not answer (a link onto a share) is passed over, never waited for, with one note per
// browser and mount added to `notes` when given ("Google Chrome profiles on “nas” weren’t checked: …").
std::vector<PrivacyItem> scan(const PlaceTable& places, std::vector<std::string>* notes = nullptr);
// The same for the default places of `home` (no variables).
std::vector<PrivacyItem> scan(const std::string& home);

// One trash target per file of the item, in its order, with the reason "<browser> <kind, lower case> (<profile>)".
std::vector<RemovalTarget> targets(const PrivacyItem& item);

// Chromium profile folder names to display names from a "Local State" text; empty when it is not the expected JSON.
std::map<std::string, std::string> chromiumProfileNames(std::string_view localState);

// The "[Profile…]" groups of a "profiles.ini" text that name a Path, in file order.
std::vector<FirefoxProfile> firefoxProfiles(std::string_view profilesIni);

// The profile folder of a listed profile inside `dataFolder`, or nothing when it would lie outside it (an absolute
// path elsewhere, or a relative one with "." or ".." components): the file only names folders, it never sends a
// removal elsewhere.
std::optional<std::string> firefoxProfileFolder(const FirefoxProfile& profile, const std::string& dataFolder);

// The table row of a browser identifier, or null.
const BrowserRow* browserIdentified(std::string_view identifier);

// Whether the browser runs according to `running`, the lower-cased identifiers of the running applications (their
// desktop-file ids, Flatpak ids and executable names): one of its executables, its identifier or its Flatpak id is
// there.
bool runs(const BrowserRow& row, const std::unordered_set<std::string>& running);

// The browsers (display names, sorted, each once) of `items` that run according to `running`.
std::vector<std::string> runningBrowsers(const std::vector<PrivacyItem>& items,
                                         const std::unordered_set<std::string>& running);

// The removal targets of `items` whose files still stand as scanned, and the paths left out.
//
// A database and its "-journal", "-wal" and "-shm" siblings go together or not at all: moving a database without the
// write-ahead log that belongs to it (or the log without its database) can leave the browser a damaged file. So a
// database group is left out whole when any of its files is gone or changed since the scan, or when a sibling exists
// now that the scan did not see. The removal engine compares each stamp once more when it moves the file.
PrivacyTargets checkedTargets(const std::vector<PrivacyItem>& items);

} // namespace PrivacyScanner

} // namespace corvand
