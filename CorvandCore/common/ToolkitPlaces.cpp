#include "common/ToolkitPlaces.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <mutex>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Format.h"
#include "common/MountMap.h"
#include "common/Paths.h"

namespace corvand {

namespace {

// A home the toolkit reads: its variable, its default below the home, the name of the folder that stands in for it
// below a private folder, and how the notice speaks of it and of what goes without it.
struct Home {
    const char* variable;
    const char* fallback;
    const char* leaf;
    const char* what;
    const char* without;
};
constexpr Home kHomes[] = {
    {"XDG_CACHE_HOME", ".cache", "cache", "Your cache folder ", "fonts are looked up without it"},
    {"XDG_CONFIG_HOME", ".config", "config", "Your settings folder ",
     "font and interface settings are read without it"},
    {"XDG_DATA_HOME", ".local/share", "data", "Your data folder ",
     "fonts, icons and file types are looked up without it"},
};

// A list of folders of all users the toolkit reads, and its default when unset.
struct List {
    const char* variable;
    std::vector<std::string> defaults;
    const char* leaf;
    const char* one;  // "data folder"
    const char* many; // "data folders"
    const char* without;
};
const List& dataDirs() {
    static const List list{"XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"}, "data-dirs", "data folder",
                           "data folders", "fonts, icons and file types are looked up without "};
    return list;
}
const List& configDirs() {
    static const List list{"XDG_CONFIG_DIRS", {"/etc/xdg"}, "config-dirs", "settings folder", "settings folders",
                           "interface settings are read without "};
    return list;
}

// A folder that can never exist (below a device file): a look-up there fails at once and nothing can be made there.
constexpr const char* kNowhere = "/dev/null/vellumin-toolkit";

constexpr const char* kUntilRestart = " until Vellumin is restarted.";

std::string quoted(const std::string& share) { return "\u201c" + share + "\u201d"; }

// How a folder is named in the notice: below the home as "~/…", elsewhere in full.
std::string spoken(std::string_view folder, std::string_view home) {
    const std::string path = normalizedPath(folder);
    if (!home.empty() && home != "/" && coversPath(home, path))
        return path == home ? "~" : "~/" + path.substr(home.size() + 1);
    return path;
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

bool absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

std::vector<std::string> entriesOf(const std::string& value) {
    std::vector<std::string> entries;
    size_t at = 0;
    while (at <= value.size()) {
        const size_t colon = std::min(value.find(':', at), value.size());
        if (colon > at) entries.push_back(value.substr(at, colon - at));
        at = colon + 1;
    }
    return entries;
}

// The login values of the variables changed for the toolkit, for the life of the process.
struct LoginValues {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> values;
};

LoginValues& loginValues() {
    static LoginValues* const kept = new LoginValues;
    return *kept;
}

std::optional<std::string> processValue(const char* name) {
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

} // namespace

ToolkitPlaces ToolkitPlaces::forEnvironment(const PlaceTable::Variable& variable, const std::string& home,
                                            const MountMap& mounts, const std::function<std::string()>& privateFolder) {
    ToolkitPlaces out;
    const auto read = [&](const char* name) { return variable ? variable(name) : std::nullopt; };
    const std::string homePath = normalizedPath(home);
    std::optional<std::string> own;
    const auto ownFolder = [&](const char* leaf) {
        if (!own) own = privateFolder ? privateFolder() : std::string(kNowhere);
        return childPath(*own, leaf);
    };

    for (const Home& kind : kHomes) {
        const std::optional<std::string> value = read(kind.variable);
        const std::string standard = childPath(homePath, kind.fallback);
        // The toolkit, like the XDG rules, takes an unset, empty or relative value for the default.
        const std::string place = value && absolute(*value) ? normalizedPath(*value) : standard;
        const MountMap::Resolved resolved = mounts.resolve(place);
        if (!resolved.silent) continue;
        const std::string share = MountMap::nameOf(*resolved.silent);
        const std::string toolkit =
            place != standard && !mounts.resolve(standard).silent ? standard : ownFolder(kind.leaf);
        out.changes.push_back({kind.variable, value, toolkit});
        appendSentence(out.notice, kind.what + spoken(place, homePath) + " is on " + quoted(share) +
                                       ", which isn\u2019t responding: " + kind.without + kUntilRestart);
    }

    for (const List* kind : {&dataDirs(), &configDirs()}) {
        const std::optional<std::string> value = read(kind->variable);
        std::vector<std::string> entries = entriesOf(value.value_or(""));
        // An unset list, or one without an absolute folder, is read as its default.
        if (std::none_of(entries.begin(), entries.end(), absolute)) entries = kind->defaults;
        std::vector<std::string> kept;
        // The folders on each silent share, the shares in the order first met.
        std::vector<std::pair<std::string, std::vector<std::string>>> silent;
        for (const std::string& entry : entries) {
            const MountMap::Resolved resolved = absolute(entry) ? mounts.resolve(entry) : MountMap::Resolved{};
            if (!resolved.silent) {
                kept.push_back(entry);
                continue;
            }
            const std::string share = MountMap::nameOf(*resolved.silent);
            auto found = std::find_if(silent.begin(), silent.end(), [&](const auto& s) { return s.first == share; });
            if (found == silent.end()) {
                silent.emplace_back(share, std::vector<std::string>{});
                found = std::prev(silent.end());
            }
            found->second.push_back(spoken(entry, homePath));
        }
        if (silent.empty()) continue;
        // A list left without a folder is read as the default's folders that answer, else as a folder of the user's.
        if (std::none_of(kept.begin(), kept.end(), absolute))
            for (const std::string& folder : kind->defaults)
                if (!mounts.resolve(folder).silent) kept.push_back(folder);
        if (std::none_of(kept.begin(), kept.end(), absolute)) kept = {ownFolder(kind->leaf)};
        std::string toolkit;
        for (const std::string& folder : kept) toolkit += (toolkit.empty() ? "" : ":") + folder;
        out.changes.push_back({kind->variable, value, toolkit});
        for (const auto& [share, folders] : silent) {
            const bool one = folders.size() == 1;
            appendSentence(out.notice, std::string("The ") + (one ? kind->one : kind->many) + " " + joined(folders) +
                                           " of all users " + (one ? "is" : "are") + " on " + quoted(share) +
                                           ", which isn\u2019t responding: " + kind->without +
                                           (one ? "it" : "them") + kUntilRestart);
        }
    }
    return out;
}

ToolkitPlaces ToolkitPlaces::applyToProcess() {
    const PlaceTable::Variable login = [](const char* name) { return loginVariable(name); };
    std::string home;
    if (const auto value = login("HOME"); value && absolute(*value)) {
        home = *value;
    } else if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        home = entry->pw_dir;
    } else {
        home = "/";
    }
    const MountMap mounts = MountMap::current();
    // A folder of the user's own on this computer: the runtime folder when it answers (the system makes it for the
    // user alone and empties it at logout), else one made here in /tmp for this user alone.
    const auto privateFolder = [&]() -> std::string {
        if (const auto runtime = login("XDG_RUNTIME_DIR"); runtime && absolute(*runtime) &&
                                                           !mounts.resolve(*runtime).silent) {
            struct stat status {};
            if (::stat(runtime->c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::getuid())
                return childPath(*runtime, "vellumin-toolkit");
        }
        char made[] = "/tmp/vellumin-toolkit-XXXXXX";
        if (::mkdtemp(made)) return made;
        return kNowhere;
    };
    ToolkitPlaces places = forEnvironment(login, home, mounts, privateFolder);
    LoginValues& kept = loginValues();
    const std::lock_guard lock(kept.mutex);
    for (const Change& change : places.changes) {
        kept.values.try_emplace(change.variable, change.login); // the first value is the login's
        ::setenv(change.variable.c_str(), change.toolkit.c_str(), 1);
    }
    return places;
}

std::optional<std::string> loginVariable(const char* name) {
    LoginValues& kept = loginValues();
    {
        const std::lock_guard lock(kept.mutex);
        if (const auto found = kept.values.find(name); found != kept.values.end()) return found->second;
    }
    return processValue(name);
}

} // namespace corvand
