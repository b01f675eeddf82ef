// The privacy scanner.
//
// Every path it returns is built from fixed tables below the user's own browser folders: a profile folder comes from
// a folder listing (Chromium) or from "profiles.ini" (Firefox), and a Firefox profile path that would leave the
// Firefox folder is ignored. A file is taken only when lstat shows a regular file (never a link), and its stamp is
// what the removal checks again before it moves anything.

#include "privacy/PrivacyScanner.h"

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

#include "common/Json.h"
#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/StorageSum.h"
#include "common/Text.h"
#include "removal/BoundedFile.h"
#include "startup/KeyFile.h"

namespace corvand {

// Both texts are part of behaviour, not just labels: id() ends with one of them, and targets()
// puts it, lower-cased, into the removal reason. Changing a text changes the id of each item of
// that kind.
std::string_view rawValue(PrivacyItem::Kind kind) noexcept {
    return kind == PrivacyItem::Kind::history ? "Browsing & download history" : "Cookies & site data";
}

// Uses the profile's path rather than its display name, so two profiles that are both called
// "Work" keep different ids. Since operator== compares only ids, two scans of one profile give
// equal items even when their files or bytes differ.
std::string PrivacyItem::id() const {
    return browser + "|" + profilePath + "|" + std::string(rawValue(kind));
}

std::string_view PrivacyItem::consequence() const noexcept {
    return kind == Kind::history
               ? "Removes visited sites, download history and address-bar suggestions. Bookmarks and passwords stay."
               : "Signs you out of websites and resets site preferences. Bookmarks and passwords stay.";
}

namespace PrivacyScanner {

// The row order is the order in which scan() reports browsers, and browserIdentified() hands out
// pointers into this vector. An identifier must stay unique, because the lookup stops at the first
// match.
const std::vector<BrowserRow> browsers = {
    {"Google Chrome", "google-chrome", ".config/google-chrome", true, {"chrome", "google-chrome"}, "com.google.Chrome"},
    {"Brave", "brave-browser", ".config/BraveSoftware/Brave-Browser", true, {"brave", "brave-browser"},
     "com.brave.Browser"},
    {"Microsoft Edge", "microsoft-edge", ".config/microsoft-edge", true, {"msedge", "microsoft-edge"},
     "com.microsoft.Edge"},
    {"Vivaldi", "vivaldi-stable", ".config/vivaldi", true, {"vivaldi-bin", "vivaldi"}, "com.vivaldi.Vivaldi"},
    {"Chromium", "chromium", ".config/chromium", true, {"chromium", "chromium-browser"}, "org.chromium.Chromium"},
    {"Firefox", "firefox", ".mozilla/firefox", false, {"firefox", "firefox-esr", "firefox-bin"}, "org.mozilla.firefox"},
};
const std::vector<std::string_view> chromiumHistory = {"History", "Visited Links", "Top Sites", "Shortcuts"};
// An entry may contain a subfolder, since it is simply joined to the profile folder. Both places
// are looked for, and files found in both end up in one item as two separate database groups.
const std::vector<std::string_view> chromiumCookies = {"Cookies", "Network/Cookies"};
const std::vector<std::string_view> firefoxCookies = {"cookies.sqlite"};

namespace {

constexpr int64_t kSmallFileLimit = 8 * 1024 * 1024;
// The empty suffix stands for the database itself and comes first, so addItem() lists a database
// before its siblings. Code that strips suffixes has to skip it.
constexpr std::string_view kSiblings[] = {"", "-journal", "-wal", "-shm"};

// A folder that can't be opened gives an empty list, the same as an empty one. The names come in
// whatever order readdir returns them, so scan() sorts the profiles later.
std::vector<std::string> listFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

// The database a file belongs to: its path without a sibling suffix.
std::string databaseOf(std::string_view path) {
    // "/p/Cookies-wal" gives "/p/Cookies", while "/p/Cookies" matches no suffix and comes back
    // unchanged. The strict size comparison keeps a path that is nothing but a suffix from
    // becoming empty.
    for (std::string_view sibling : kSiblings)
        if (!sibling.empty() && path.size() > sibling.size() && path.substr(path.size() - sibling.size()) == sibling)
            return std::string(path.substr(0, path.size() - sibling.size()));
    return std::string(path);
}

// lstat doesn't follow a link in the last component, so a Firefox profile folder that is itself a
// link is not accepted.
bool isFolder(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Any failure to read becomes an empty optional, which scan() turns into empty text. Without a
// readable "Local State" Chromium profiles are still found and go by their folder names; without
// "profiles.ini" no Firefox profile is found.
std::optional<std::string> readSmall(const std::string& path) {
    try {
        return BoundedFile::read(path, kSmallFileLimit);
    } catch (...) {
        return std::nullopt;
    }
}

// Appends at most one item, and none when no file of the kind exists, so an item from a scan has
// at least one file. The files lie database by database, an order checkedTargets() relies on to
// find its groups.
void addItem(std::vector<PrivacyItem>& items, const BrowserRow& row, const std::string& profile,
             const std::string& folder, PrivacyItem::Kind kind, const std::vector<std::string_view>& databases) {
    PrivacyItem item{std::string(row.name), std::string(row.identifier), profile, folder, kind};
    for (std::string_view database : databases)
        for (std::string_view sibling : kSiblings) {
            const std::string path = folder + "/" + std::string(database) + std::string(sibling);
            struct stat s {};
            if (::lstat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
            item.files.push_back({path, FileStamp::fromStat(s)});
            // st_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks
            // add 4096 bytes. The sum is therefore disk usage, which can differ from the file's
            // length.
            item.bytes = saturatingAdd(item.bytes, static_cast<int64_t>(s.st_blocks) * 512);
        }
    if (!item.files.empty()) items.push_back(std::move(item));
}

} // namespace

// simdjson's get() returns an error code, so a true result means failure. A missing key or a wrong
// type anywhere along "profile", "info_cache" ends with an empty map, while a single entry without
// a text "name" is merely skipped. Names are copied into strings because the views point into the
// parser's memory, which goes away on return.
std::map<std::string, std::string> chromiumProfileNames(std::string_view localState) {
    std::map<std::string, std::string> names;
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    if (parser.parse(localState.data(), localState.size()).get(root)) return names;
    simdjson::dom::object cache;
    if (root["profile"]["info_cache"].get(cache)) return names;
    for (auto [key, value] : cache) {
        std::string_view name;
        if (value.type() == simdjson::dom::element_type::OBJECT && !value["name"].get(name))
            names[std::string(key)] = std::string(name);
    }
    return names;
}

std::vector<FirefoxProfile> firefoxProfiles(std::string_view profilesIni) {
    const KeyFile file = KeyFile::parseDesktop(profilesIni);
    std::vector<std::string> groups;
    // Keys of one group arrive as separate entries, so each group name is collected once, at its
    // first appearance. The prefix test lets "Profile0" through and drops groups such as
    // "General".
    for (const KeyEntry& entry : file.entries())
        if (entry.group.rfind("Profile", 0) == 0 && std::find(groups.begin(), groups.end(), entry.group) == groups.end())
            groups.push_back(entry.group);
    std::vector<FirefoxProfile> profiles;
    for (const std::string& group : groups) {
        auto path = file.value(group, "Path");
        if (!path || path->empty()) continue;
        FirefoxProfile profile;
        profile.path = *path;
        profile.name = file.value(group, "Name").value_or(*path);
        // Only the exact value "0" makes a path absolute; a missing key or any other value counts
        // as relative.
        profile.relative = file.value(group, "IsRelative").value_or("1") != "0";
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

std::optional<std::string> firefoxProfileFolder(const FirefoxProfile& profile, const std::string& dataFolder) {
    // A string with a NUL would be checked at full length here but cut short at the NUL by lstat
    // and other C calls, so the path checked would not be the path used.
    if (profile.path.find('\0') != std::string::npos) return std::nullopt;
    std::string folder;
    if (profile.relative) {
        // front() needs a non-empty path; firefoxProfiles() ensures that by skipping groups whose
        // Path is empty.
        if (profile.path.front() == '/') return std::nullopt;
        folder = dataFolder + "/" + profile.path;
    } else {
        folder = profile.path;
    }
    // No "." or ".." components and no repeated separators: the written path must already be the plain one.
    if (normalizedPath(folder) != folder) return std::nullopt;
    // The data folder itself is refused too, so a profile is always strictly below it. With the
    // data folder "/h/ff", the relative path "ab.default" gives "/h/ff/ab.default" and passes,
    // "../x" already failed the comparison above, and the absolute path "/h/other" fails here.
    if (folder == dataFolder || !coversPath(dataFolder, folder)) return std::nullopt;
    return folder;
}

std::vector<PrivacyItem> scan(const std::string& home) { return scan(PlaceTable::forHome(home)); }

std::vector<PrivacyItem> scan(const PlaceTable& places, std::vector<std::string>* notes) {
    std::vector<PrivacyItem> items;
    // A browser folder, or a profile folder, may be a link onto a share: one on a mount that does not answer is passed
    // over with one note naming the mount, and nothing is asked of it. A share that answered a moment ago may stop
    // now, so each browser's folders are read on a thread of their own, bounded on the mount they reach.
    const MountMap mounts = MountMap::current();
    struct Found {
        std::vector<PrivacyItem> items;
        std::vector<std::string> notes;
    };
    for (const BrowserRow& row : browsers) {
        const std::string data = places.locate(row.folder);
        const MountMap::Resolved reached = mounts.resolve(data);
        if (reached.silent) {
            if (notes) MountMap::notePassedOver(*notes, std::string(row.name) + " profiles", *reached.silent);
            continue;
        }
        // The work captures copies of the row, the path and the mount map and returns its results
        // in a Found of its own. It touches neither `items` nor `notes`, so nothing is shared with
        // this thread while it runs.
        const std::optional<Found> found = mounts.withinHolderOf(reached.path, [row = row, data, mounts] {
            Found out;
            // Resolved again for each profile, because a profile folder can be a link to a
            // different mount than the browser's data folder.
            const auto silent = [&](const std::string& folder) {
                const MountInfo* mount = mounts.resolve(folder).silent;
                if (mount) MountMap::notePassedOver(out.notes, std::string(row.name) + " profiles", *mount);
                return mount != nullptr;
            };
            std::vector<std::pair<std::string, std::string>> profiles; // folder, display name
            if (row.chromium) {
                const auto names = chromiumProfileNames(readSmall(data + "/Local State").value_or(""));
                for (const std::string& name : listFolder(data)) {
                    // Accepts "Default" and names such as "Profile 1"; other entries of the data
                    // folder are not treated as profiles.
                    if (name != "Default" && name.rfind("Profile ", 0) != 0) continue;
                    const auto it = names.find(name);
                    profiles.emplace_back(data + "/" + name, it != names.end() ? it->second : name);
                }
            } else {
                for (const FirefoxProfile& profile : firefoxProfiles(readSmall(data + "/profiles.ini").value_or(""))) {
                    const auto folder = firefoxProfileFolder(profile, data);
                    if (folder && isFolder(*folder)) profiles.emplace_back(*folder, profile.name);
                }
            }
            // std::unique drops only neighbouring duplicates, so the sort has to come first. If
            // "profiles.ini" lists one folder twice, the name that sorts first is kept, and the
            // folder's files are not reported twice. The order is by bytes: "Profile 10" comes
            // before "Profile 2".
            std::sort(profiles.begin(), profiles.end());
            profiles.erase(std::unique(profiles.begin(), profiles.end(),
                                       [](const auto& a, const auto& b) { return a.first == b.first; }),
                           profiles.end());
            for (const auto& [folder, name] : profiles) {
                if (silent(folder)) continue;
                if (row.chromium) {
                    addItem(out.items, row, name, folder, PrivacyItem::Kind::history, chromiumHistory);
                    addItem(out.items, row, name, folder, PrivacyItem::Kind::cookies, chromiumCookies);
                } else {
                    // Firefox keeps history and bookmarks together in "places.sqlite", which none
                    // of the tables name, so a Firefox profile gets a cookie item and no history
                    // item.
                    addItem(out.items, row, name, folder, PrivacyItem::Kind::cookies, firefoxCookies);
                }
            }
            return out;
        });
        // No result means the whole browser is skipped, including profiles that may already have
        // been read. The note is added only when the mount holding the folder is known.
        if (!found) {
            if (const MountInfo* mount = mounts.holderOf(reached.path); mount && notes)
                MountMap::notePassedOver(*notes, std::string(row.name) + " profiles", *mount);
            continue;
        }
        items.insert(items.end(), std::make_move_iterator(found->items.begin()),
                     std::make_move_iterator(found->items.end()));
        // Several profiles or browsers can produce the same note, so each is compared with those
        // the caller already has.
        if (notes)
            for (const std::string& note : found->notes)
                if (std::find(notes->begin(), notes->end(), note) == notes->end()) notes->push_back(note);
    }
    return items;
}

// The result has exactly one target per file at the same index, which checkedTargets() uses to
// pair targets[i] with files[i]. A reason reads like "Brave cookies & site data (Work)".
std::vector<RemovalTarget> targets(const PrivacyItem& item) {
    const std::string kind = asciiLowered(rawValue(item.kind));
    const std::string reason = item.browser + " " + kind + " (" + item.profile + ")";
    std::vector<RemovalTarget> out;
    for (const auto& file : item.files)
        out.emplace_back(file.path, file.stamp, RemovalMethod::trash, reason, file.stamp.size);
    return out;
}

const BrowserRow* browserIdentified(std::string_view identifier) {
    for (const BrowserRow& row : browsers)
        if (row.identifier == identifier) return &row;
    return nullptr;
}

// The table's names are lower-cased before the lookup but the set is used as it is, so an entry in
// `running` that contains capitals would never match.
bool runs(const BrowserRow& row, const std::unordered_set<std::string>& running) {
    const auto listed = [&running](std::string_view name) { return running.count(asciiLowered(name)) > 0; };
    return listed(row.identifier) || listed(row.flatpak) ||
           std::any_of(row.executables.begin(), row.executables.end(), listed);
}

std::vector<std::string> runningBrowsers(const std::vector<PrivacyItem>& items,
                                         const std::unordered_set<std::string>& running) {
    std::vector<std::string> names;
    for (const PrivacyItem& item : items) {
        // An item whose identifier is not in the table is passed over rather than reported as
        // running.
        const BrowserRow* row = browserIdentified(item.identifier);
        if (row && runs(*row, running) && std::find(names.begin(), names.end(), item.browser) == names.end())
            names.push_back(item.browser);
    }
    std::sort(names.begin(), names.end());
    return names;
}

PrivacyTargets checkedTargets(const std::vector<PrivacyItem>& items) {
    PrivacyTargets out;
    for (const PrivacyItem& item : items) {
        // The qualified call is needed because the local variable named `targets` already hides
        // the function in its own initializer.
        const std::vector<RemovalTarget> targets = PrivacyScanner::targets(item);
        // Files of one database are next to each other in the item, the database first.
        for (size_t first = 0; first < item.files.size();) {
            // Finds the run [first, end) of files that share a database. For "Cookies",
            // "Cookies-journal" and "Network/Cookies" the runs are [0, 2) and [2, 3), so a change
            // to the second database doesn't hold back the first.
            const std::string database = databaseOf(item.files[first].path);
            size_t end = first;
            while (end < item.files.size() && databaseOf(item.files[end].path) == database) ++end;
            bool standing = true;
            for (size_t i = first; i < end && standing; ++i) {
                const auto now = FileStamp::read(item.files[i].path);
                standing = now && *now == item.files[i].stamp;
            }
            // Looks for newcomers, such as a "-wal" created since the scan. The empty suffix is
            // included, so a database that appears where only its log was scanned also holds the
            // group back. Anything lstat finds counts here, even a link or a folder.
            for (std::string_view sibling : kSiblings) {
                const std::string path = database + std::string(sibling);
                const bool scanned = std::any_of(item.files.begin() + static_cast<std::ptrdiff_t>(first),
                                                 item.files.begin() + static_cast<std::ptrdiff_t>(end),
                                                 [&path](const PrivacyItem::File& f) { return f.path == path; });
                struct stat s {};
                if (!scanned && ::lstat(path.c_str(), &s) == 0) standing = false;
            }
            for (size_t i = first; i < end; ++i) {
                if (standing)
                    out.targets.push_back(targets[i]);
                else
                    out.leftOut.push_back(item.files[i].path);
            }
            // `end` is at least first + 1, because a file always matches its own database name, so
            // the loop moves forward each time.
            first = end;
        }
    }
    return out;
}

} // namespace PrivacyScanner

} // namespace corvand
