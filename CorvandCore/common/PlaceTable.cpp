#include "common/PlaceTable.h"

#include <algorithm>
#include <iterator>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/ToolkitPlaces.h"
#include "common/UserDirs.h"

namespace corvand {

namespace {

std::optional<std::string> absoluteValue(const PlaceTable::Variable& variable, const char* name) {
    if (!variable) return std::nullopt;
    std::optional<std::string> value = variable(name);
    if (!value || value->empty() || value->front() != '/' || value->find('\0') != std::string::npos)
        return std::nullopt;
    return value;
}

// The folders of the system: never a home's base folder, nor anything in them other than inside the home (the root
// user's is /root) or the folders of the users below them.
constexpr std::string_view kSystemFolders[] = {"/bin", "/boot", "/dev", "/etc",  "/lib",  "/lib32", "/lib64", "/libx32",
                                               "/opt", "/proc", "/root", "/run", "/sbin", "/snap",  "/srv",   "/sys",
                                               "/usr", "/var"};
constexpr std::string_view kUsersFoldersInSystemFolders[] = {"/var/tmp", "/var/home", "/run/user", "/run/media",
                                                             "/dev/shm"};
// The folders all users share: never a base folder themselves (a folder of the user's inside one may be).
constexpr std::string_view kSharedFolders[] = {"/tmp", "/var/tmp", "/dev/shm"};
// Folders that hold the homes of all users or the drives mounted for them: never a base folder themselves (a folder
// inside one, such as a drive's, may be).
constexpr std::string_view kHoldingFolders[] = {"/home", "/media", "/mnt", "/run/media", "/var/home", "/run/user"};

struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const Identity&) const = default;
};

// The identity of the folder at `path`; nothing when it does not exist or lies on a mount that does not answer, which
// is never asked (a place there is judged by its path alone).
std::optional<Identity> identityOf(const std::string& path, const MountMap& mounts) {
    // The places judged here were resolved when they entered (the table's own, an item's folders), so the mount
    // holding the path as spelt is the one the look reaches.
    const auto identity = mounts.withinHolderOf(path, [path]() -> std::optional<Identity> {
        struct stat s {};
        if (::stat(path.c_str(), &s) != 0) return std::nullopt;
        return Identity{s.st_dev, s.st_ino};
    });
    return identity ? *identity : std::nullopt;
}

// The map of mounts a judgement reads: the caller's, else this process's mounts now.
const MountMap& mountsOr(const MountMap* given, std::optional<MountMap>& own) {
    if (given) return *given;
    own.emplace(MountMap::current());
    return *own;
}

std::string accountFolderText(std::string_view folder, std::string_view home) {
    if (coversPath(home, folder) && folder != home)
        return "your " + std::string(folder.substr(home.size() + 1)) + " folder";
    return "your folder " + std::string(folder);
}

// How a folder is named in a text: below the home as "~/…", elsewhere in full.
std::string spoken(std::string_view folder, std::string_view home) {
    if (folder == home) return "~";
    if (coversPath(home, folder)) return "~/" + std::string(folder.substr(home.size() + 1));
    return std::string(folder);
}

// The config or data home: the folder the variable names, or its default when the variable is unset, invalid, or
// names a folder no session can use (then recorded in the table's passedOver).
std::string sessionFolder(PlaceTable& places, const PlaceTable::Variable& variable, const char* name,
                          std::string_view fallback, const MountMap& mounts) {
    std::string standard = mounts.resolve(childPath(places.home, fallback)).path;
    const std::optional<std::string> value = absoluteValue(variable, name);
    if (!value) return standard;
    std::string folder = mounts.resolve(*value).path;
    if (auto reason = PlaceTable::unusableSessionFolder(folder, places.home, &mounts)) {
        places.passedOver.push_back({name, *value, std::move(*reason), standard, {}});
        return standard;
    }
    return folder;
}

// The cache or state home: the folder the variable names when it is fit to delete from, else the default; when the
// default is no fit either it is named all the same, and `cleaned` is cleared.
std::string deletionFolder(PlaceTable& places, const PlaceTable::Variable& variable, const char* name,
                           std::string_view fallback, PlaceTable::BaseFolder::Kind kind, bool& cleaned,
                           const MountMap& mounts) {
    std::string standard = mounts.resolve(childPath(places.home, fallback)).path;
    const std::optional<std::string> value = absoluteValue(variable, name);
    std::optional<std::string> reason;
    std::string folder;
    if (value) {
        folder = mounts.resolve(*value).path;
        reason = places.unfitToDeleteFrom(folder, kind, &mounts);
        if (!reason) return folder;
    }
    const bool namesDefault = value && folder == standard;
    std::optional<std::string> defaultReason =
        namesDefault ? reason : places.unfitToDeleteFrom(standard, kind, &mounts);
    cleaned = !defaultReason;
    if (value && !namesDefault)
        places.passedOver.push_back({name, *value, std::move(*reason), standard, defaultReason.value_or("")});
    else if (defaultReason)
        places.passedOver.push_back({name, {}, *defaultReason, standard, *defaultReason});
    return standard;
}

// The user folders a user-dirs.dirs names, each resolved through the map of mounts: a folder on a share that does
// not answer (a Music folder on a NAS) is kept as far as it was followed, and nothing more is asked of that share.
void addUserFolders(PlaceTable& places, std::string_view configHome, const MountMap& mounts) {
    for (UserDir& dir : readUserDirs(configHome, places.home, mounts)) {
        std::string folder = mounts.resolve(dir.path).path;
        bool known = false;
        for (const std::string& have : places.userFolders) known = known || have == folder;
        if (!known) places.userFolders.push_back(std::move(folder));
    }
}

std::vector<std::string> folderList(const PlaceTable::Variable& variable, const char* name,
                                    std::initializer_list<std::string_view> fallback, std::string_view systemRoot,
                                    const MountMap& mounts) {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        folder = mounts.resolve(folder).path;
        for (const std::string& known : folders)
            if (known == folder) return;
        folders.push_back(std::move(folder));
    };
    const std::optional<std::string> value = variable ? variable(name) : std::nullopt;
    if (value && value->find('\0') == std::string::npos) {
        std::string_view rest = *value;
        while (!rest.empty()) {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && entry.front() == '/') add(std::string(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (folders.empty())
        for (std::string_view folder : fallback) add(std::string(systemRoot) + std::string(folder));
    return folders;
}

// Why no session can use `path` (normalised) as its own folder because all users share it or it is the system's; none
// for a folder inside the home `homePath`.
std::optional<std::string> sharedOrSystemFolder(const std::string& path, const std::string& homePath) {
    if (coversPath(homePath, path)) return std::nullopt;
    for (std::string_view shared : kSharedFolders)
        if (path == shared) return "is a folder all users share";
    for (std::string_view holding : kHoldingFolders)
        if (path == holding) return "holds the folders of all users or their drives";
    bool users = false;
    for (std::string_view usersFolder : kUsersFoldersInSystemFolders)
        users = users || coversPath(usersFolder, path);
    for (std::string_view system : kSystemFolders)
        if (!users && coversPath(system, path)) return "is a system folder";
    return std::nullopt;
}

} // namespace

PlaceTable PlaceTable::forHome(std::string_view home, const Variable& variable, std::string_view systemRoot) {
    using Kind = BaseFolder::Kind;
    PlaceTable places;
    // Every folder is resolved through the map of mounts: one on a share that does not answer (a data folder of all
    // users, a state home on a NAS) is kept by its path as far as it was followed, and nothing more is asked of it.
    const MountMap mounts = MountMap::current();
    const auto resolve = [&](std::string_view path) { return mounts.resolve(path).path; };
    places.home = resolve(home);
    // The user's own folders first: the account folders, and the XDG user folders named in ~/.config and in the
    // folder the variable names (a file there is read, never written), so a config home holding them is refused too.
    for (std::string_view name : accountFolderNames()) {
        std::string spelt = childPath(places.home, name), resolved = mounts.resolve(spelt).path;
        if (resolved != spelt) places.userFolders.push_back(std::move(resolved));
        places.userFolders.push_back(std::move(spelt));
    }
    const std::string standardConfig = resolve(childPath(places.home, ".config"));
    addUserFolders(places, standardConfig, mounts);
    const std::optional<std::string> namedConfig = absoluteValue(variable, "XDG_CONFIG_HOME");
    if (namedConfig) addUserFolders(places, resolve(*namedConfig), mounts);
    places.configDirs = folderList(variable, "XDG_CONFIG_DIRS", {"/etc/xdg"}, systemRoot, mounts);
    places.dataDirs = folderList(variable, "XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"}, systemRoot, mounts);
    places.systemRoot = std::string(systemRoot);

    // Every base folder, as named and as its default, before any is judged as a place to delete from.
    const auto addBase = [&](std::string path, std::string what, Kind kind, bool insideIsFit = false) {
        for (const BaseFolder& known : places.baseFolders)
            if (known.path == path && known.kind == kind) return;
        places.baseFolders.push_back({std::move(path), std::move(what), kind, insideIsFit});
    };
    const std::pair<const char*, const char*> homes[] = {{"XDG_CONFIG_HOME", ".config"},
                                                         {"XDG_DATA_HOME", ".local/share"},
                                                         {"XDG_CACHE_HOME", ".cache"},
                                                         {"XDG_STATE_HOME", ".local/state"}};
    const char* homeTexts[] = {"your settings folder ", "your data folder ", "your cache folder ",
                               "your state folder "};
    for (size_t i = 0; i < std::size(homes); ++i) {
        const auto kind = static_cast<Kind>(i);
        if (const auto value = absoluteValue(variable, homes[i].first)) {
            std::string folder = resolve(*value);
            addBase(folder, homeTexts[i] + spoken(folder, places.home), kind);
        }
        std::string standard = resolve(childPath(places.home, homes[i].second));
        addBase(standard, homeTexts[i] + spoken(standard, places.home), kind);
    }
    addBase(resolve(childPath(places.home, ".local")), "your folder ~/.local", Kind::other, true);
    for (const char* programs : {".local/bin", "bin"}) {
        std::string folder = resolve(childPath(places.home, programs));
        addBase(folder, "your programs folder " + spoken(folder, places.home), Kind::other);
    }
    for (const std::string& folder : places.configDirs)
        addBase(folder, "the settings folder " + folder + " of all users", Kind::other);
    for (const std::string& folder : places.dataDirs)
        addBase(folder, "the data folder " + folder + " of all users", Kind::other);
    for (const BaseFolder& base : places.baseFolders)
        forEachEnclosing(base.path, [&](std::string_view enclosing) {
            if (const auto identity = identityOf(std::string(enclosing), mounts))
                places.baseFolderIdentities.emplace_back(identity->device, identity->inode);
            return true;
        });
    std::sort(places.baseFolderIdentities.begin(), places.baseFolderIdentities.end());
    places.baseFolderIdentities.erase(
        std::unique(places.baseFolderIdentities.begin(), places.baseFolderIdentities.end()),
        places.baseFolderIdentities.end());

    // The places the session reads are followed; the places the program deletes from hold nothing else.
    places.configHome = sessionFolder(places, variable, "XDG_CONFIG_HOME", ".config", mounts);
    places.configHomes = {places.configHome};
    if (namedConfig) {
        std::string named = resolve(*namedConfig);
        if (named != places.configHome) places.configHomes.push_back(std::move(named));
    }
    if (std::find(places.configHomes.begin(), places.configHomes.end(), standardConfig) == places.configHomes.end())
        places.configHomes.push_back(standardConfig);
    places.dataHome = sessionFolder(places, variable, "XDG_DATA_HOME", ".local/share", mounts);
    places.cacheHome =
        deletionFolder(places, variable, "XDG_CACHE_HOME", ".cache", Kind::cache, places.cacheHomeCleaned, mounts);
    places.stateHome =
        deletionFolder(places, variable, "XDG_STATE_HOME", ".local/state", Kind::state, places.stateHomeCleaned,
                       mounts);
    places.trash = resolve(childPath(places.dataHome, "Trash"));
    return places;
}

const std::vector<std::string_view>& PlaceTable::accountFolderNames() {
    static const std::vector<std::string_view> names{"Desktop", "Documents", "Downloads", "Music",
                                                     "Pictures", "Public",    "Templates", "Videos"};
    return names;
}

bool PlaceTable::holdsUserFolder(std::string_view path) const {
    if (coversPath(path, home)) return true;
    for (const std::string& folder : userFolders)
        if (coversPath(path, folder)) return true;
    return false;
}

bool PlaceTable::isOrHoldsBaseFolder(std::string_view path) const {
    for (const BaseFolder& base : baseFolders)
        if (coversPath(path, base.path)) return true;
    if (baseFolderIdentities.empty()) return false;
    // The item itself, not what a link at its place leads to: removing a link leaves its target as it is.
    struct stat s {};
    if (::lstat(std::string(path).c_str(), &s) != 0 || !S_ISDIR(s.st_mode)) return false;
    return std::binary_search(baseFolderIdentities.begin(), baseFolderIdentities.end(),
                              std::pair<uint64_t, uint64_t>(s.st_dev, s.st_ino));
}

std::optional<std::string> PlaceTable::unfitToDeleteFrom(std::string_view folder, BaseFolder::Kind kind,
                                                         const MountMap* given) const {
    std::optional<MountMap> current;
    const MountMap& mounts = mountsOr(given, current);
    if (auto reason = unsuitableBaseFolder(folder, home, userFolders, &mounts)) return reason;
    const std::string path = normalizedPath(folder);
    const std::optional<Identity> identity = identityOf(path, mounts);
    // The identities of the folder and of every folder holding it, up to the root.
    std::vector<Identity> enclosing;
    forEachEnclosing(path, [&](std::string_view above) {
        if (const auto id = identityOf(std::string(above), mounts)) enclosing.push_back(*id);
        return true;
    });
    const auto encloses = [](const std::vector<Identity>& chain, const std::optional<Identity>& id) {
        return id && std::find(chain.begin(), chain.end(), *id) != chain.end();
    };
    std::vector<Identity> homeChain;
    forEachEnclosing(normalizedPath(home), [&](std::string_view above) {
        if (const auto id = identityOf(std::string(above), mounts)) homeChain.push_back(*id);
        return true;
    });
    for (const BaseFolder& base : baseFolders) {
        if (base.kind == kind) continue;
        const std::optional<Identity> baseIdentity = identityOf(base.path, mounts);
        if (base.path == path || (identity && baseIdentity == identity)) return "is " + base.what;
        std::vector<Identity> baseChain;
        forEachEnclosing(base.path, [&](std::string_view above) {
            if (const auto id = identityOf(std::string(above), mounts)) baseChain.push_back(*id);
            return true;
        });
        if (coversPath(path, base.path) || encloses(baseChain, identity)) return "holds " + base.what;
        // Every folder lies inside a base folder that is the home or holds it; ~/.local holds other base folders.
        if (base.insideIsFit || coversPath(base.path, home) || encloses(homeChain, baseIdentity)) continue;
        if (coversPath(base.path, path) || encloses(enclosing, baseIdentity)) return "lies inside " + base.what;
    }
    return std::nullopt;
}


std::optional<std::string> PlaceTable::unusableSessionFolder(std::string_view folder, std::string_view home,
                                                             const MountMap* given) {
    std::optional<MountMap> current;
    const MountMap& mounts = mountsOr(given, current);
    const std::string path = normalizedPath(folder);
    const std::string homePath = normalizedPath(home);
    if (path == "/") return "is the root folder";
    if (path != homePath && coversPath(path, homePath)) return "lies above your home folder";
    if (const auto identity = identityOf(path, mounts)) {
        bool above = false;
        forEachEnclosing(parentPath(homePath), [&](std::string_view enclosing) {
            above = homePath != "/" && identityOf(std::string(enclosing), mounts) == identity;
            return !above;
        });
        if (above && identityOf(homePath, mounts) != identity) return "lies above your home folder";
    }
    if (auto reason = sharedOrSystemFolder(path, homePath)) return reason;
    return std::nullopt;
}

std::optional<std::string> PlaceTable::unsuitableBaseFolder(std::string_view folder, std::string_view home,
                                                            const std::vector<std::string>& userFolders,
                                                            const MountMap* given) {
    std::optional<MountMap> current;
    const MountMap& mounts = mountsOr(given, current);
    const std::string path = normalizedPath(folder);
    const std::string homePath = normalizedPath(home);
    if (path == "/") return "is the root folder";
    if (path == homePath) return "is your home folder";
    if (coversPath(path, homePath)) return "lies above your home folder";
    // The same folder under another spelling (a bind mount, a second mount of the home): by device and inode.
    if (const auto identity = identityOf(path, mounts)) {
        bool above = false, same = true;
        forEachEnclosing(homePath, [&](std::string_view enclosing) {
            if (identityOf(std::string(enclosing), mounts) == identity) {
                above = true;
                return false;
            }
            same = false;
            return true;
        });
        if (above) return same ? "is your home folder" : "lies above your home folder";
    }
    for (const std::string& own : userFolders)
        if (coversPath(path, own))
            return (own == path ? "is " : "holds ") + accountFolderText(own, homePath);
    if (auto reason = sharedOrSystemFolder(path, homePath)) return reason;
    // An account folder inside it, whatever its spelling: the folder holds a home's own folders.
    for (std::string_view name : accountFolderNames()) {
        const std::string inside = childPath(path, name);
        const auto present = mounts.withinHolderOf(inside, [inside] {
            struct stat s {};
            return ::lstat(inside.c_str(), &s) == 0 && (S_ISDIR(s.st_mode) || S_ISLNK(s.st_mode));
        });
        if (present && *present) return "holds a " + std::string(name) + " folder";
    }
    return std::nullopt;
}

std::string PlaceTable::locate(std::string_view relative) const {
    const std::pair<std::string_view, const std::string*> bases[] = {
        {".config", &configHome}, {".local/share", &dataHome}, {".local/state", &stateHome}, {".cache", &cacheHome}};
    for (const auto& [base, folder] : bases) {
        if (relative == base) return *folder;
        if (relative.starts_with(base) && relative[base.size()] == '/')
            return normalizedPath(childPath(*folder, relative.substr(base.size() + 1)));
    }
    return normalizedPath(childPath(home, relative));
}

PlaceTable PlaceTable::current(const Variable& variable) {
    const Variable read = variable ? variable : processVariable();
    std::string home;
    if (auto value = absoluteValue(read, "HOME")) {
        home = *value;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    } else {
        home = "/";
    }
    return forHome(home, read);
}

PlaceTable::Variable PlaceTable::processVariable() {
    return [](const char* name) { return loginVariable(name); };
}

} // namespace corvand
