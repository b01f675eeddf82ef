/*
 * Decides by path which files and folders count as junk, and turns a found item into a removal
 * order. A table of developer locations, written relative to the home, is resolved through
 * PlaceTable into exactItems(), which are junk as a whole, and roots(), whose contents are junk.
 * isJunkPath combines these with the trash, log and sandbox rules; it refuses protected paths
 * before it accepts anything but trash, so the order of its tests is part of the rule.
 * installJunkRule hands that decision to the cleanup code through the context. isInUse and target
 * work on items already found.
 */
#include "junk/JunkLocations.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <memory>
#include <stdexcept>

#include <sys/stat.h>

#include "cleanup/SafetyPolicy.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/Text.h"
#include "scan/MountTable.h"
#include "trash/TrashFolder.h"

namespace corvand::JunkScanner {

namespace {

// p lies strictly inside folder r.
bool strictlyInside(std::string_view r, std::string_view p) noexcept {
    // The "/" after the prefix matters: "/a/bc" begins with "/a/b" but does not lie inside it. The
    // root needs its own case because it already ends in that slash.
    if (p == r)
        return false;
    if (r == "/")
        return p.starts_with("/");
    return p.size() > r.size() && p.starts_with(r) && p[r.size()] == '/';
}

// Empty pieces are dropped, so "/a//b/" gives "a" and "b", just as "a/b" does. The views point
// into `path`, whose text must outlive them.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string base(const std::string& home) { return cleanupComparisonPath(home); }

// A component of a path in ~/.local/state/<app>/ that makes it a log: a "log" or "logs" entry, or, for the entry
// itself (`direct`), a name ending ".log".
bool isLogName(std::string_view name, bool direct) {
    if (name == "log" || name == "logs")
        return true;
    // The length test keeps a file named just ".log" from counting.
    return direct && name.size() > 4 && name.ends_with(".log");
}

} // namespace

const std::vector<std::string_view>& developerLocations() {
    static const std::vector<std::string_view> table = [] {
        // A "*" stands for exactly one folder name, whatever it is, such as a version folder. Rows
        // must not repeat or contain one another; the check below runs once, when the table is
        // first asked for, and throws if they do.
        std::vector<std::string_view> rows{".cache/Homebrew",       ".cache/yarn",
                                           ".cache/org.swift.swiftpm", ".npm/_cacache",
                                           ".cache/pip",            ".cache/uv",
                                           ".gradle/caches",        ".cache/go-build",
                                           ".cargo/registry/cache", ".cache/bazel",
                                           ".cache/pypoetry/cache", ".cache/pypoetry/artifacts",
                                           ".cache/JetBrains/*/caches", ".cache/JetBrains/*/index",
                                           ".cache/JetBrains/*/log"};
        checkLocationTable(rows);
        return rows;
    }();
    return table;
}

// Tries each pair in both orders, so the order of the rows does not matter: "a" with "a/b" throws
// and names the inner one, "a/b". A "*" is compared here as plain text.
void checkLocationTable(const std::vector<std::string_view>& table) {
    for (size_t i = 0; i < table.size(); ++i)
        for (size_t j = 0; j < table.size(); ++j)
            if (i != j && (table[i] == table[j] || strictlyInside(table[i], table[j])))
                throw std::logic_error("developer locations overlap: " + std::string(table[j]));
}

bool matchesLocation(std::string_view pattern, std::string_view path) {
    const auto want = pieces(pattern);
    const auto have = pieces(path);
    if (want.size() != have.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != "*" && want[i] != have[i])
            return false;
    return true;
}

// Like matchesLocation, but only the first pieces, as many as the pattern has, are compared.
// Anything deeper is accepted too.
bool atOrBelowLocation(std::string_view pattern, std::string_view path) {
    const auto want = pieces(pattern);
    const auto have = pieces(path);
    if (have.size() < want.size())
        return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != "*" && want[i] != have[i])
            return false;
    return true;
}

// The reverse question: is `path` a folder above a place the pattern names? The path itself must
// be shorter, so the location does not lead to itself. Note that the path comes first here and the
// pattern second.
bool leadsToLocation(std::string_view path, std::string_view pattern) {
    const auto want = pieces(pattern);
    const auto have = pieces(path);
    if (have.size() >= want.size())
        return false;
    for (size_t i = 0; i < have.size(); ++i)
        if (want[i] != "*" && want[i] != have[i])
            return false;
    return true;
}

// Splits the table in two: for a location with one of these endings each entry inside is an item,
// and it goes to roots(); the others go to exactItems().
bool isFolderOfItems(std::string_view location) noexcept {
    return location.ends_with("DerivedData") || location.ends_with("DeviceSupport");
}

// Entries must be in lower case, because isProtectedCacheName lowers the name it is given before
// comparing; an entry with a capital would never match.
const std::unordered_set<std::string>& protectedCacheNames() {
    // The names as the other platform keeps them (harmless here), then caches whose owner cannot rebuild them:
    // saved desktop sessions and files received over Bluetooth that wait to be moved.
    static const std::unordered_set<std::string> names{
        "cloudkit", "com.apple.bird", "com.apple.akd", "com.apple.ak", "com.apple.nsurlsessiond", "familycircle",
        "com.apple.containermanagerd", "com.apple.homed", "com.apple.icloud.fmfd", "com.apple.findmy.fmipcore",
        "com.apple.passd", "com.apple.amsengagementd", "com.apple.ap.adprivacyd", "com.apple.appstoreagent",
        "com.apple.commerce", "com.apple.storeuid", "keychains", "com.apple.trustd", "com.apple.security",
        "sessions", "obexd",
        // Vellumin's own: the Qt caches under its application name, and its identifier (a Flatpak's id too).
        "vellumin", "corvand", "com.ferolt.corvand"};
    return names;
}

bool isOwnCacheName(std::string_view name) {
    const std::string c = asciiLowered(name);
    // The name must end or go on with "." or "-", so "corvand-x" is covered and "corvander" is
    // not.
    for (std::string_view own : {"vellumin", "corvand", "com.ferolt.corvand"})
        if (c == own || (c.size() > own.size() && c.starts_with(own) && (c[own.size()] == '.' || c[own.size()] == '-')))
            return true;
    return false;
}

bool isProtectedCacheName(std::string_view name) {
    if (isOwnCacheName(name))
        return true;
    const std::string c = asciiLowered(name);
    // Only "." may follow here, not "-": "sessions.old" is protected, "sessions-old" is not.
    for (const auto& n : protectedCacheNames())
        if (c == n || (c.size() > n.size() && c.starts_with(n) && c[n.size()] == '.'))
            return true;
    return false;
}

const std::unordered_set<std::string>& installerExtensions() {
    static const std::unordered_set<std::string> extensions{"dmg", "pkg",  "mpkg", "xip",  "iso",        "deb",
                                                            "rpm", "appimage", "run", "img", "snap", "flatpakref"};
    return extensions;
}

std::vector<std::string> roots(const PlaceTable& places) {
    // The cache home stands here as a container. isJunkPath accepts what lies strictly inside a
    // root, never the root itself.
    std::vector<std::string> out{cleanupComparisonPath(places.cacheHome)};
    for (auto location : developerLocations())
        if (isFolderOfItems(location))
            out.push_back(cleanupComparisonPath(places.locate(location)));
    return out;
}

std::vector<std::string> roots(const std::string& home) {
    return roots(PlaceTable::forHome(home));
}

// A "*" stays in the resolved paths, so callers have to go through matchesLocation; looking a path
// up in the set would miss those rows.
std::set<std::string> exactItems(const PlaceTable& places) {
    std::set<std::string> out;
    for (auto location : developerLocations())
        if (!isFolderOfItems(location))
            out.insert(cleanupComparisonPath(places.locate(location)));
    return out;
}

std::set<std::string> exactItems(const std::string& home) {
    return exactItems(PlaceTable::forHome(home));
}

// `path` is compared as given, so it should already be in the spelling cleanupComparisonPath
// produces.
bool isDeveloperItem(std::string_view path, const PlaceTable& places) {
    for (const auto& item : exactItems(places))
        if (matchesLocation(item, path))
            return true;
    return false;
}

// True for a folder inside the cache home that has a developer location somewhere below it, such
// as ~/.cache/pypoetry above its "cache" and "artifacts". Neither the cache home itself nor a
// folder outside it, such as ~/.npm, counts.
bool holdsDeveloperItems(std::string_view path, const PlaceTable& places) {
    for (const auto& item : exactItems(places))
        if (leadsToLocation(path, item) && strictlyInside(cleanupComparisonPath(places.cacheHome), path))
            return true;
    return false;
}

std::vector<std::string> trashFolders(const CleanupContext& context, std::vector<std::string>* notes) {
    std::shared_ptr<const MountTable> mounts = context.mounts;
    // Without a mount table in the context, the current one is read for this call.
    if (!mounts)
        mounts = std::make_shared<const MountTable>(MountTable::read());
    return trashFolderPaths(context.home, context.homeTrash.empty() ? context.placeTable().trash : context.homeTrash,
                            context.uid, *mounts, notes);
}

bool isTrashItem(std::string_view path, const CleanupContext& context) {
    // The qualified name selects the trash rule of the outer namespace rather than this function.
    return corvand::isTrashItem(path, context);
}

bool isJunkPath(std::string_view path, const CleanupContext& context) {
    // All tests below compare text, so both sides must be brought to the same spelling first.
    const std::string p = cleanupComparisonPath(path);
    // The home, the user's own folders and every folder above one are never junk, whatever the places say.
    const PlaceTable places = context.placeTable();
    if (places.holdsUserFolder(p))
        return false;
    // A cache or state home that holds more than caches or state is cleaned nowhere.
    if ((!places.cacheHomeCleaned && coversPath(cleanupComparisonPath(places.cacheHome), p)) ||
        (!places.stateHomeCleaned && coversPath(cleanupComparisonPath(places.stateHome), p)))
        return false;
    for (const std::string& folder : context.userFolders)
        if (coversPath(p, cleanupComparisonPath(folder)))
            return false;
    if (JunkScanner::isTrashItem(p, context))
        return true; // before the protection rule, which protects every path with a Trash component
    // Nor is a base folder of the session or a folder holding one, under any spelling (one lstat; an item of a Trash,
    // perhaps on another mount, is spared it).
    if (places.isOrHoldsBaseFolder(p))
        return false;
    if (isProtectedCleanupTarget(p, context))
        return false;
    const std::string b = base(context.home);
    // The added slash makes the prefix test stop at a whole folder name and leaves out the cache
    // home itself.
    const std::string caches = cleanupComparisonPath(places.cacheHome) + "/";
    if (p.starts_with(caches)) {
        const auto rest = pieces(std::string_view(p).substr(caches.size()));
        // The first name below the cache home decides for everything under it. This comes before
        // the developer locations, so a protected name wins over a match there.
        if (!rest.empty() && isProtectedCacheName(rest.front()))
            return false;
    }
    // Only the location itself matches, not its contents. For one outside the cache home, such as
    // ~/.cargo/registry/cache, a file within is therefore not junk on its own, while the folder as
    // a whole is.
    const std::set<std::string> items = exactItems(places);
    for (const auto& item : items)
        if (matchesLocation(item, p))
            return true;
    // A tool folder in ~/.cache that holds developer locations (JetBrains, pypoetry) is junk only in those
    // locations: the rest of it (an IDE's local history, Poetry's virtual environments) is the user's.
    if (p.starts_with(caches)) {
        const auto rest = pieces(std::string_view(p).substr(caches.size()));
        bool held = false, inside = false;
        for (const auto& item : items) {
            if (!item.starts_with(caches))
                continue;
            const auto tool = pieces(std::string_view(item).substr(caches.size()));
            // A location that is itself a direct child of the cache home, such as ~/.cache/pip,
            // has one piece and sets nothing, so its contents go on to the roots rule and are
            // accepted. For ~/.cache/pypoetry/virtualenvs the two pypoetry rows set `held` but not
            // `inside`, and the answer is no. All rows are looked at, since a later one may still
            // contain the path.
            if (tool.size() > 1 && tool.front() == rest.front()) {
                held = true;
                inside = inside || atOrBelowLocation(item, p);
            }
        }
        if (held)
            return inside;
    }
    for (const auto& root : roots(places))
        if (strictlyInside(root, p))
            return true;
    // Stays empty for a path outside the home, so the two rules that use it cannot apply there.
    const std::vector<std::string_view> rest = strictlyInside(b, p) ? pieces(std::string_view(p).substr(b.size())) : std::vector<std::string_view>{};
    // ~/.var/app/<id>/cache and everything in it, except Vellumin's own.
    if (rest.size() >= 4 && rest[0] == ".var" && rest[1] == "app" && rest[3] == "cache")
        return !isOwnCacheName(rest[2]);
    if (rest.size() == 1 && rest[0] == ".xsession-errors.old")
        return true;
    // Folders named log or logs directly in <state home>/<app>/ and everything in them, and *.log files there.
    if (const std::string state = cleanupComparisonPath(places.stateHome); strictlyInside(state, p)) {
        // below[0] is the application and below[1] its entry. "app/logs/x.txt" and "app/run.log"
        // count; "app/run.log/x" does not, because the ending is accepted only when the entry
        // itself is the path.
        const auto below = pieces(std::string_view(p).substr(state.size()));
        if (below.size() >= 2 && isLogName(below[1], below.size() == 2))
            return !isOwnCacheName(below[0]);
    }
    // <data home>/xorg/*.log.old, where the data home is fit to delete from (judged only for such a name).
    if (!p.ends_with(".log.old") || lastPathComponent(p).size() <= 8 ||
        parentPath(p) != cleanupComparisonPath(places.locate(".local/share/xorg")))
        return false;
    return parentPath(p) == cleanupComparisonPath(xorgLogFolder(places));
}

// An empty result means the data home is unfit to delete from, so there is no log folder to clean.
std::string xorgLogFolder(const PlaceTable& places, const MountMap* mounts) {
    if (places.unfitToDeleteFrom(places.dataHome, PlaceTable::BaseFolder::Kind::data, mounts)) return {};
    return places.locate(".local/share/xorg");
}

void installJunkRule(CleanupContext& context) {
    // The rule keeps its own snapshot of the context, so changes made to the context afterwards do
    // not reach it; fill in the context first. Clearing the copy's rule keeps an earlier one, with
    // its own snapshot, from being carried along on each new installation.
    CleanupContext copy = context;
    copy.isJunkPath = nullptr;
    context.isJunkPath = [copy = std::move(copy)](std::string_view path) { return isJunkPath(path, copy); };
}

std::string cacheOwnerIdentifier(std::string_view path) {
    const auto parts = pieces(path);
    // Searches from the end for ".var/app/<id>", so the innermost pair decides and its id is the
    // owner. Without one the last component is the owner, as with ~/.cache/<name>. The decrement
    // sits in the condition because an unsigned i could never drop below 0.
    for (size_t i = parts.size(); i-- > 0;) {
        if (parts[i] == "app" && i > 0 && parts[i - 1] == ".var" && i + 1 < parts.size())
            return std::string(parts[i + 1]);
    }
    return parts.empty() ? std::string() : std::string(parts.back());
}

bool canBeInUse(std::string_view category) noexcept { return category == "user-caches" || category == "developer"; }

bool isInUse(const JunkItem& item, const std::unordered_set<std::string>& running, const HeldFiles& held) {
    if (!canBeInUse(item.category))
        return false;
    // Held files count for both categories. The comparison with running programs below is for user
    // caches alone, whose folder name can be an application's identifier.
    if (held.holdsAtOrBelow(item.path))
        return true;
    if (item.category != "user-caches")
        return false;
    const std::string c = asciiLowered(cacheOwnerIdentifier(item.path));
    for (const auto& r : running) {
        const std::string id = asciiLowered(r);
        // A running "Org.App" also claims the cache "org.app.helper", but not "org.apple", because
        // a dot must follow. An empty identifier is skipped: with the dot added it would claim
        // every name that starts with one.
        if (!id.empty() && (c == id || c.starts_with(id + ".")))
            return true;
    }
    return false;
}

RemovalTarget target(const JunkItem& item) {
    RemovalTarget out;
    out.path = item.path;
    out.name = std::string(lastPathComponent(item.path));
    out.stamp = item.stamp;
    out.expectedBytes = item.bytes;
    // Only a known category marked for removal is deleted outright, and identityOnly is set along
    // with that. An unknown category falls back to the Trash, from which the item can be restored.
    if (const JunkCategory* row = category(item.category)) {
        const bool outright = row->removal == JunkRemoval::remove;
        out.method = outright ? RemovalMethod::deletion : RemovalMethod::trash;
        out.reason = row->title;
        out.identityOnly = outright;
    } else {
        out.method = RemovalMethod::trash;
        out.reason = "Junk";
        out.identityOnly = false;
    }
    return out;
}

} // namespace corvand::JunkScanner
