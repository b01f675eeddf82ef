// The startup scanner.
//
// Reading. Every file here is outside input that another program (or user) may swap at any moment, so each is read
// relative to its open folder. Entries are read as systemd and the desktop read them, through links (a dotfiles
// manager links entries and whole folders into place): lstat the entry, and for a link stat what it leads to; read
// only a regular file, opened with O_NONBLOCK (a FIFO named like a unit never blocks the open) and O_NOFOLLOW when the
// entry is no link, whose descriptor's status equals the one taken before (device, inode, size, times, links), at
// most 1 MiB + 1 bytes (a larger file or one that grew is left out). A unit that leads to /dev/null, or to an empty
// regular file, is systemd's masked unit: it is listed as disabled without being read. The item keeps the entry's own
// path and stamp: the entry is what a removal moves.
//
// Enabled units. A unit is enabled when a link of its name stands in one of the "<target>.wants" or
// "<target>.requires" folders beside it, which is what `systemctl enable` makes. Removing a unit file removes those
// links with it (they would dangle), as `systemctl disable` would.
//
// Overrides. A file of the same name in the user's own place replaces the one for all users: the user's autostart
// entry is read in place of the one in /etc/xdg/autostart (and an entry of an earlier config folder in place of one
// of a later), and a masked user unit keeps the unit of the same name from starting. Which entries stand, and so which
// file replaces which, is decided by one test (entryStands over Places::folders' `overridden`), the one the safety
// rule asks too. A mask, and an entry turned off that overrides another, is itself the switch that keeps something
// off, so it is listed as disabled and never offered for removal. An entry turned off that overrides nothing keeps
// nothing off: it may go.

#include "startup/StartupScanner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <utility>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filewalk/open.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "startup/KeyFile.h"

namespace corvand {

std::string_view rawValue(StartupItem::Scope scope) noexcept {
    switch (scope) {
    case StartupItem::Scope::user: return "Your account";
    case StartupItem::Scope::allUsers: return "All users";
    case StartupItem::Scope::system: return "System service";
    }
    return "";
}

std::optional<StartupItem::Scope> startupScopeFrom(std::string_view raw) noexcept {
    for (auto scope : {StartupItem::Scope::user, StartupItem::Scope::allUsers, StartupItem::Scope::system})
        if (rawValue(scope) == raw) return scope;
    return std::nullopt;
}

namespace StartupScanner {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void setProgram(StartupItem& item, std::vector<std::string> command) {
    item.arguments = std::move(command);
    if (item.arguments.empty() || item.arguments[0].empty()) return;
    item.program = item.arguments[0];
}

// Whether the absolute program of `item` exists, asked of the mount it reaches, bounded there. A program on a share
// that does not answer is not known to be missing: nothing is set.
void checkProgram(StartupItem& item, const MountMap& mounts) {
    if (!item.program || item.program->front() != '/') return;
    const MountMap::Resolved reached = mounts.resolve(*item.program);
    if (reached.silent) return;
    const auto exists = mounts.withinHolderOf(reached.path, [at = reached.path] {
        struct stat s {};
        return ::stat(at.c_str(), &s) == 0;
    });
    if (exists) item.programExists = *exists;
}

StartupItem unitItem(std::string_view text, std::string name) {
    const KeyFile file = KeyFile::parseUnit(text);
    StartupItem item;
    item.isUnit = true;
    item.label = std::move(name);
    if (auto exec = file.value("Service", "ExecStart")) setProgram(item, unitCommand(*exec));
    const auto restart = file.value("Service", "Restart");
    item.keepAlive = restart && !restart->empty() && *restart != "no";
    return item;
}

StartupItem desktopItem(std::string_view text, std::string name) {
    const KeyFile file = KeyFile::parseDesktop(text);
    constexpr std::string_view group = "Desktop Entry";
    StartupItem item;
    item.label = name.ends_with(".desktop") ? name.substr(0, name.size() - 8) : name;
    if (auto exec = file.value(group, "Exec")) setProgram(item, desktopCommand(*exec));
    item.disabled = file.value(group, "Hidden") == "true" || file.value(group, "X-GNOME-Autostart-enabled") == "false";
    item.runAtLoad = !item.disabled;
    return item;
}

bool enabledUnit(int folder, const std::string& name) {
    for (const std::string& sub : folderEntries(folder)) {
        if (!sub.ends_with(".wants") && !sub.ends_with(".requires")) continue;
        struct stat s {};
        if (::fstatat(folder, (sub + "/" + name).c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) return true;
    }
    return false;
}

bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_nlink == b.st_nlink;
}

// The status of what the entry `name` (whose lstat is `listed`) leads to: its own for anything but a link, else that
// of the file at the end of its links; nothing when it leads nowhere.
std::optional<struct stat> ledTo(int folder, const std::string& name, const struct stat& listed) {
    if (!S_ISLNK(listed.st_mode)) return listed;
    struct stat target {};
    if (::fstatat(folder, name.c_str(), &target, 0) != 0) return std::nullopt;
    return target;
}

// The regular file the entry leads to, opened for reading without blocking and still the file `target` describes
// (all of its status with `whole`, else device and inode); -1 otherwise. An entry that is no link is opened without
// following one, so a link put in its place meanwhile is refused.
int openEntry(int folder, const std::string& name, const struct stat& listed, const struct stat& target, bool whole) {
    if (!S_ISREG(target.st_mode)) return -1;
    const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (S_ISLNK(listed.st_mode) ? 0 : O_NOFOLLOW);
    const int fd = corvand_openat_noatime(folder, name.c_str(), flags);
    if (fd < 0) return -1;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        (whole ? sameStatus(opened, target) : opened.st_dev == target.st_dev && opened.st_ino == target.st_ino))
        return fd;
    ::close(fd);
    return -1;
}

// The whole regular file the entry leads to, or nothing (see the reading rules above).
std::optional<std::string> readBounded(int folder, const std::string& name, const struct stat& listed,
                                       const struct stat& target) {
    if (!S_ISREG(target.st_mode) || target.st_size > kMaximumFileBytes) return std::nullopt;
    const int fd = openEntry(folder, name, listed, target, true);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    std::string buffer(static_cast<size_t>(kMaximumFileBytes) + 1, '\0');
    size_t used = 0;
    while (used < buffer.size()) {
        const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) text.emplace();
            break;
        }
        used += static_cast<size_t>(n);
    }
    if (text && used <= static_cast<size_t>(kMaximumFileBytes) && used == static_cast<size_t>(target.st_size)) {
        buffer.resize(used);
        text = std::move(buffer);
    } else {
        text.reset();
    }
    ::close(fd);
    return text;
}

// A unit name that leads to /dev/null or to an empty regular file: systemd's mask.
bool isMasked(int folder, const std::string& name, const struct stat& listed) {
    if (!isUnitFileName(name)) return false;
    if (S_ISREG(listed.st_mode)) return listed.st_size == 0;
    if (!S_ISLNK(listed.st_mode)) return false;
    char text[64];
    const ssize_t n = ::readlinkat(folder, name.c_str(), text, sizeof text);
    if (n == 9 && std::string_view(text, 9) == "/dev/null") return true;
    const std::optional<struct stat> target = ledTo(folder, name, listed);
    if (!target) return false;
    if (S_ISREG(target->st_mode)) return target->st_size == 0;
    return S_ISCHR(target->st_mode) && target->st_rdev == makedev(1, 3);
}

// Whether the desktop entry `name` turns itself off, its keys read whatever its size (entryTurnedOff) from the file
// it leads to, opened as a file is read here and still the one `target` describes; nothing when it cannot be read.
std::optional<bool> entryOff(int folder, const std::string& name, const struct stat& listed,
                             const struct stat& target) {
    const int fd = openEntry(folder, name, listed, target, false);
    if (fd < 0) return std::nullopt;
    const std::optional<bool> off = entryTurnedOff([fd](char* buffer, size_t size) -> long {
        while (true) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return static_cast<long>(n);
        }
    });
    ::close(fd);
    return off;
}

std::string labelKey(const StartupItem& item) {
    return item.owner.value_or(item.label);
}

// Items that a more important place replaces with a file of the same name: the user's own places replace the
// places for all users, and an earlier config folder's autostart entry a later one's. `items` are in folder order,
// most important first; the replacing item's `overrides` is already known (entryStands). An entry of the same id
// replaces the whole entry (it no longer starts by itself, and is off when the replacing entry is); a masked user unit
// of the same name turns the unit off. The user's own items of two config homes stand side by side.
void applyOverrides(std::vector<StartupItem>& items) {
    std::map<std::pair<bool, std::string>, size_t> first;
    for (size_t i = 0; i < items.size(); ++i) {
        StartupItem& item = items[i];
        if (item.scope == StartupItem::Scope::system) continue;
        const auto [it, inserted] = first.emplace(std::pair(item.isUnit, item.label), i);
        if (inserted || item.scope == StartupItem::Scope::user) continue;
        const StartupItem& own = items[it->second];
        if (item.isUnit && own.scope != StartupItem::Scope::user) continue;
        const bool off = own.keepsItemOff();
        if (item.isUnit && !off) continue; // a user's own copy of a unit is not looked at here
        item.runAtLoad = false;
        // An item whose own file turns it off stays its own switch.
        if (off && !item.disabled) {
            item.disabled = true;
            item.offByOverride = true;
        }
    }
}

} // namespace

Places Places::forTable(const PlaceTable& table) {
    Places places;
    // Each folder resolved through the map of mounts: one on a mount that does not answer is kept by its path, and
    // the scan passes it over with a note.
    const MountMap mounts = MountMap::current();
    const auto resolvedRoot = [&](std::string_view path) { return mounts.resolve(path).path; };
    auto addOnce = [](std::vector<std::string>& folders, std::string folder) {
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(std::move(folder));
    };
    const std::vector<std::string> homes = table.configHomes.empty() ? std::vector{table.configHome} : table.configHomes;
    for (const std::string& home : homes) {
        addOnce(places.userUnitFolders, resolvedRoot(childPath(home, "systemd/user")));
        addOnce(places.userAutostartFolders, resolvedRoot(childPath(home, "autostart")));
    }
    places.userUnits = places.userUnitFolders.front();
    places.userAutostart = places.userAutostartFolders.front();
    places.allUnits = resolvedRoot(table.systemRoot + "/etc/systemd/user");
    for (const std::string& config : table.configDirs) addOnce(places.allAutostart, resolvedRoot(childPath(config, "autostart")));
    places.systemUnits = resolvedRoot(table.systemRoot + "/etc/systemd/system");
    return places;
}

std::vector<Places::Folder> Places::folders() const {
    using Scope = StartupItem::Scope;
    std::vector<Folder> folders;
    const size_t homes = std::max(userUnitFolders.size(), userAutostartFolders.size());
    for (size_t i = 0; i < homes; ++i) {
        if (i < userUnitFolders.size()) folders.push_back({userUnitFolders[i], Scope::user, {allUnits}});
        if (i < userAutostartFolders.size()) folders.push_back({userAutostartFolders[i], Scope::user, allAutostart});
    }
    if (homes == 0) { // made by hand, without the lists
        folders.push_back({userUnits, Scope::user, {allUnits}});
        folders.push_back({userAutostart, Scope::user, allAutostart});
    }
    folders.push_back({allUnits, Scope::allUsers, {}});
    for (size_t i = 0; i < allAutostart.size(); ++i)
        folders.push_back({allAutostart[i], Scope::allUsers,
                           std::vector<std::string>(allAutostart.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                    allAutostart.end())});
    folders.push_back({systemUnits, Scope::system, {}});
    return folders;
}

Places Places::forHome(const std::string& home, const std::string& systemRoot) {
    return forTable(PlaceTable::forHome(home, {}, systemRoot));
}

bool isUnitFileName(std::string_view name) noexcept {
    for (std::string_view type : {".service", ".socket", ".timer", ".target", ".path", ".mount", ".automount", ".swap",
                                  ".slice", ".scope", ".device"})
        if (name.size() > type.size() && name.ends_with(type)) return true;
    return false;
}

StartupItem itemFromUnit(std::string_view text, std::string name) {
    StartupItem item = unitItem(text, std::move(name));
    checkProgram(item, MountMap::current());
    return item;
}

StartupItem itemFromDesktop(std::string_view text, std::string name) {
    StartupItem item = desktopItem(text, std::move(name));
    checkProgram(item, MountMap::current());
    return item;
}

std::optional<std::string> owner(std::string_view label, const std::map<std::string, std::string>& appNames) {
    std::string candidate(label);
    if (candidate.ends_with(".service")) candidate.resize(candidate.size() - 8);
    if (auto it = appNames.find(candidate); it != appNames.end()) return it->second;
    const std::string lowered = lower(candidate);
    for (const auto& [id, name] : appNames) {
        const std::string prefix = lower(id) + ".";
        if (lowered.compare(0, prefix.size(), prefix) == 0) return name;
    }
    return std::nullopt;
}

namespace {

// readItem without the look at the program: one call into the folder and the file the entry leads to only.
std::optional<StartupItem> readEntry(int folder, const std::string& folderPath, const std::string& name,
                                     StartupItem::Scope scope, const std::optional<std::set<std::string>>& loadedUnits,
                                     const std::map<std::string, std::string>& appNames) {
    const bool unit = name.ends_with(".service");
    if (!unit && !name.ends_with(".desktop")) return std::nullopt;
    struct stat listed {};
    if (::fstatat(folder, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    std::optional<StartupItem> item;
    if (unit && isMasked(folder, name, listed)) {
        item.emplace();
        item->isUnit = true;
        item->label = name;
        item->disabled = true;
    } else {
        const std::optional<struct stat> target = ledTo(folder, name, listed);
        if (!target) return std::nullopt;
        const auto text = readBounded(folder, name, listed, *target);
        if (text) {
            item = unit ? unitItem(*text, name) : desktopItem(*text, name);
        } else if (!unit && S_ISREG(target->st_mode) && target->st_size > kMaximumFileBytes) {
            // Too large to take whole, but what turns it off is still read: it may be what keeps an item of its
            // name off. Its command is not read.
            const std::optional<bool> off = entryOff(folder, name, listed, *target);
            if (!off) return std::nullopt;
            item = desktopItem(*off ? "[Desktop Entry]\nHidden=true\n" : "", name);
        } else {
            return std::nullopt;
        }
        if (unit) item->runAtLoad = enabledUnit(folder, name);
    }
    item->path = folderPath + "/" + name;
    item->scope = scope;
    item->stamp = FileStamp::fromStat(listed);
    item->regularFile = S_ISREG(listed.st_mode);
    item->owner = owner(item->label, appNames);
    if (unit && scope == StartupItem::Scope::user && loadedUnits) item->loaded = loadedUnits->count(name) > 0;
    return item;
}

// A folder open for the bounded reads of a scan: closed once the last of them lets go of it (one may outlive the
// scan in a share that stopped answering).
struct OpenFolder {
    int fd = -1;
    explicit OpenFolder(int descriptor) : fd(descriptor) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

std::optional<StartupItem> readItem(int folder, const std::string& folderPath, const std::string& name,
                                    StartupItem::Scope scope, const std::optional<std::set<std::string>>& loadedUnits,
                                    const std::map<std::string, std::string>& appNames) {
    std::optional<StartupItem> item = readEntry(folder, folderPath, name, scope, loadedUnits, appNames);
    if (item) checkProgram(*item, MountMap::current());
    return item;
}

std::vector<std::string> folderEntries(int folder) {
    std::vector<std::string> names;
    const int copy = ::dup(folder);
    if (copy < 0) return names;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return names;
    }
    ::rewinddir(dir); // the copy shares the folder's offset with every earlier listing
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<StartupItem> persistence(const std::string& path, const std::vector<StartupItem>& items) {
    const std::string target = normalizedPath(path);
    std::vector<StartupItem> launchers;
    for (const StartupItem& item : items) {
        bool starts = normalizedPath(item.path) == target;
        for (const std::string& argument : item.arguments)
            starts = starts || (!argument.empty() && argument.front() == '/' && normalizedPath(argument) == target);
        if (starts) launchers.push_back(item);
    }
    return launchers;
}

size_t removeEnablementLinks(const std::string& unitPath) {
    const std::string unit = normalizedPath(unitPath);
    const size_t slash = unit.rfind('/');
    if (slash == 0 || slash == std::string::npos) return 0;
    const std::string folderPath = unit.substr(0, slash);
    const std::string name = unit.substr(slash + 1);
    const int folder = corvand_open_nofollow(folderPath.c_str(), O_DIRECTORY);
    if (folder < 0) return 0;
    size_t removed = 0;
    struct stat s {};
    const bool gone = ::fstatat(folder, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
    auto sweep = [&](int dir, const std::string& dirPath) {
        for (const std::string& entry : folderEntries(dir)) {
            struct stat link {};
            if (::fstatat(dir, entry.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) continue;
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(dir, entry.c_str(), target, sizeof target);
            if (n <= 0 || static_cast<size_t>(n) >= sizeof target) continue;
            const std::string_view text(target, static_cast<size_t>(n));
            const std::string named =
                normalizedPath(text.front() == '/' ? std::string(text) : dirPath + "/" + std::string(text));
            if (named == unit && ::unlinkat(dir, entry.c_str(), 0) == 0) ++removed;
        }
    };
    if (gone) {
        sweep(folder, folderPath);
        for (const std::string& sub : folderEntries(folder)) {
            if (!sub.ends_with(".wants") && !sub.ends_with(".requires")) continue;
            const int dir = ::openat(folder, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (dir < 0) continue;
            sweep(dir, folderPath + "/" + sub);
            ::close(dir);
        }
    }
    ::close(folder);
    return removed;
}

std::vector<std::string> listedPaths(std::string_view listText, const std::set<std::string_view>& wanted) {
    std::vector<std::string> found;
    while (!listText.empty()) {
        const size_t end = listText.find('\n');
        const std::string_view line = listText.substr(0, end);
        if (wanted.contains(line)) found.emplace_back(line);
        listText = end == std::string_view::npos ? std::string_view() : listText.substr(end + 1);
    }
    return found;
}

void markPackaged(std::vector<StartupItem>& items, const std::string& packageLists) {
    std::set<std::string_view> wanted;
    for (const StartupItem& item : items)
        if (item.scope != StartupItem::Scope::user) wanted.insert(item.path);
    if (wanted.empty()) return;
    const int folder = ::open(packageLists.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (folder < 0) return;
    constexpr size_t kListBytes = size_t{64} << 20;
    std::set<std::string> found;
    std::string buffer;
    for (const std::string& name : folderEntries(folder)) {
        if (!name.ends_with(".list")) continue;
        const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) continue;
        struct stat s {};
        if (::fstat(fd, &s) == 0 && S_ISREG(s.st_mode) && static_cast<uint64_t>(s.st_size) <= kListBytes) {
            buffer.resize(static_cast<size_t>(s.st_size));
            size_t used = 0;
            while (used < buffer.size()) {
                const ssize_t n = ::read(fd, buffer.data() + used, buffer.size() - used);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                used += static_cast<size_t>(n);
            }
            for (std::string& path : listedPaths(std::string_view(buffer.data(), used), wanted))
                found.insert(std::move(path));
        }
        ::close(fd);
    }
    ::close(folder);
    for (StartupItem& item : items)
        if (item.scope != StartupItem::Scope::user && found.contains(item.path)) item.packaged = true;
}

std::optional<bool> entryTurnedOff(const std::function<long(char* buffer, size_t size)>& read) {
    // Keys and group names that matter are short: a line's first kLineBytes bytes decide, the rest is skipped.
    constexpr size_t kLineBytes = 4096;
    std::string line;
    bool truncated = false;
    std::string group;
    bool hidden = false, autostartOff = false;
    auto finish = [&] {
        const std::string whole = std::exchange(line, std::string());
        truncated = false;
        // Trimmed as the desktop-entry parser trims (KeyFile::parseDesktop), so both read a key alike.
        auto trim = [](std::string_view t) {
            const size_t first = t.find_first_not_of(" \t\r");
            if (first == std::string_view::npos) return std::string_view();
            const size_t last = t.find_last_not_of(" \t\r");
            return t.substr(first, last - first + 1);
        };
        const std::string_view text = trim(whole);
        if (text.empty() || text.front() == '#') return;
        if (text.front() == '[') {
            if (text.back() == ']') group = std::string(text.substr(1, text.size() - 2));
            return;
        }
        const size_t equals = text.find('=');
        if (equals == std::string_view::npos || group != "Desktop Entry") return;
        const std::string_view key = trim(text.substr(0, equals)), value = trim(text.substr(equals + 1));
        if (key == "Hidden") hidden = value == "true";
        else if (key == "X-GNOME-Autostart-enabled") autostartOff = value == "false";
    };
    char buffer[65536];
    while (true) {
        const long n = read(buffer, sizeof buffer);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        std::string_view chunk(buffer, static_cast<size_t>(n));
        while (!chunk.empty()) {
            const size_t end = chunk.find('\n');
            const std::string_view part = chunk.substr(0, end);
            if (!truncated) {
                const size_t room = kLineBytes - line.size();
                line.append(part.substr(0, room));
                truncated = part.size() > room;
            }
            if (end == std::string_view::npos) break;
            finish();
            chunk.remove_prefix(end + 1);
        }
    }
    finish();
    return hidden || autostartOff;
}

bool entryStands(const std::vector<std::string>& folders, const std::string& name) {
    if (folders.empty()) return false;
    const MountMap mounts = MountMap::current();
    return std::any_of(folders.begin(), folders.end(), [&](const std::string& path) {
        // Asked of the mount the entry leads to, bounded there: one leading onto a share that does not answer is not
        // known to stand.
        const MountMap::Resolved led = mounts.resolve(childPath(path, name));
        if (led.silent) return false;
        return mounts
            .withinHolderOf(led.path,
                            [path, name] {
                                const int other = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
                                if (other < 0) return false;
                                struct stat s {};
                                const bool present = ::fstatat(other, name.c_str(), &s, 0) == 0 && S_ISREG(s.st_mode);
                                ::close(other);
                                return present;
                            })
            .value_or(false);
    });
}

std::optional<std::string_view> keepsItemOffText(int folder, const std::string& name,
                                                 const std::vector<std::string>& overridden) {
    struct stat listed {};
    if (::fstatat(folder, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (isMasked(folder, name, listed)) return kMaskKeepsItemOff;
    if (!name.ends_with(".desktop")) return std::nullopt;
    // Only an entry that replaces another of its name keeps anything off, and only one the desktop can find.
    if (!entryStands(overridden, name)) return std::nullopt;
    const std::optional<struct stat> target = ledTo(folder, name, listed);
    if (!target || !S_ISREG(target->st_mode)) return std::nullopt;
    // Read whatever its size: a large entry that says Hidden=true keeps its item off as much as a small one.
    const std::optional<bool> off = entryOff(folder, name, listed, *target);
    if (!off) return kEntryUnreadable;
    if (*off) return kEntryKeepsItemOff;
    return std::nullopt;
}

std::optional<std::string> readBoundedFile(int folder, const std::string& name) {
    struct stat listed {};
    if (::fstatat(folder, name.c_str(), &listed, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(listed.st_mode))
        return std::nullopt;
    return readBounded(folder, name, listed, listed);
}

std::vector<StartupItem> scan(const Places& places, const std::optional<std::set<std::string>>& loadedUnits,
                              const std::map<std::string, std::string>& appNames, std::vector<std::string>* notes) {
    std::vector<StartupItem> items;
    const MountMap mounts = MountMap::current();
    std::set<std::string> told;
    auto passOver = [&](const MountInfo& mount) {
        if (notes && told.insert(mount.mountPoint).second)
            notes->push_back(MountMap::passedOverText("Startup items", mount));
    };
    // Where a place (a startup folder, or an entry and the links it leads through) leads; nothing when the way reaches
    // a mount that does not answer: passed over, with one note for that mount.
    auto reach = [&](const std::string& path) -> std::optional<std::string> {
        MountMap::Resolved reached = mounts.resolve(path);
        if (reached.silent) {
            passOver(*reached.silent);
            return std::nullopt;
        }
        return std::move(reached.path);
    };
    auto passOverHolderOf = [&](const std::string& path) {
        if (const MountInfo* holder = mounts.holderOf(path)) passOver(*holder);
    };
    // Every read is a bounded call into the mount it reaches, and may outlive the scan: it owns what it reads.
    const auto units = std::make_shared<const std::optional<std::set<std::string>>>(loadedUnits);
    const auto names = std::make_shared<const std::map<std::string, std::string>>(appNames);
    for (const Places::Folder& place : places.folders()) {
        const std::optional<std::string> at = reach(place.path);
        if (!at) continue;
        const auto listed = mounts.withinHolderOf(*at, [path = place.path] {
            auto folder =
                std::make_shared<OpenFolder>(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
            std::vector<std::string> entries;
            if (folder->fd >= 0) entries = folderEntries(folder->fd);
            return std::pair(std::move(folder), std::move(entries));
        });
        if (!listed) {
            passOverHolderOf(*at);
            continue;
        }
        const std::shared_ptr<OpenFolder> folder = listed->first;
        if (folder->fd < 0) continue;
        for (const std::string& name : listed->second) {
            // The entry is read where it leads (a link onto a share), bounded on that mount.
            const std::optional<std::string> led = reach(childPath(place.path, name));
            if (!led) continue;
            auto item = mounts.withinHolderOf(
                *led, [folder, path = place.path, name, scope = place.scope, units, names] {
                    return readEntry(folder->fd, path, name, scope, *units, *names);
                });
            if (!item) {
                passOverHolderOf(*led);
                continue;
            }
            if (!*item) continue;
            checkProgram(**item, mounts);
            (*item)->overrides = entryStands(place.overridden, name);
            items.push_back(std::move(**item));
        }
    }
    applyOverrides(items);

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status)) collator->setStrength(icu::Collator::SECONDARY);
    auto less = [&](const std::string& a, const std::string& b) {
        if (!collator) return lower(a) < lower(b);
        UErrorCode error = U_ZERO_ERROR;
        return collator->compareUTF8(a, b, error) == UCOL_LESS;
    };
    std::stable_sort(items.begin(), items.end(), [&](const StartupItem& a, const StartupItem& b) {
        if (a.broken() != b.broken()) return a.broken();
        return less(labelKey(a), labelKey(b));
    });
    return items;
}

} // namespace StartupScanner

} // namespace corvand
