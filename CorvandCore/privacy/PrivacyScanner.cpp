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
#include "common/Paths.h"
#include "common/StorageSum.h"
#include "removal/BoundedFile.h"
#include "startup/KeyFile.h"

namespace corvand {

std::string_view rawValue(PrivacyItem::Kind kind) noexcept {
    return kind == PrivacyItem::Kind::history ? "Browsing & download history" : "Cookies & site data";
}

std::string PrivacyItem::id() const {
    return browser + "|" + profilePath + "|" + std::string(rawValue(kind));
}

std::string_view PrivacyItem::consequence() const noexcept {
    return kind == Kind::history
               ? "Removes visited sites, download history and address-bar suggestions. Bookmarks and passwords stay."
               : "Signs you out of websites and resets site preferences. Bookmarks and passwords stay.";
}

namespace PrivacyScanner {

const std::vector<BrowserRow> browsers = {
    {"Google Chrome", "google-chrome", ".config/google-chrome", true, {"chrome", "google-chrome"}},
    {"Brave", "brave-browser", ".config/BraveSoftware/Brave-Browser", true, {"brave", "brave-browser"}},
    {"Microsoft Edge", "microsoft-edge", ".config/microsoft-edge", true, {"msedge", "microsoft-edge"}},
    {"Vivaldi", "vivaldi-stable", ".config/vivaldi", true, {"vivaldi-bin", "vivaldi"}},
    {"Chromium", "chromium", ".config/chromium", true, {"chromium", "chromium-browser"}},
    {"Firefox", "firefox", ".mozilla/firefox", false, {"firefox", "firefox-esr", "firefox-bin"}},
};
const std::vector<std::string_view> chromiumHistory = {"History", "Visited Links", "Top Sites", "Shortcuts"};
const std::vector<std::string_view> chromiumCookies = {"Cookies", "Network/Cookies"};
const std::vector<std::string_view> firefoxCookies = {"cookies.sqlite"};

namespace {

constexpr int64_t kSmallFileLimit = 8 * 1024 * 1024;
constexpr std::string_view kSiblings[] = {"", "-journal", "-wal", "-shm"};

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

bool isFolder(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

std::optional<std::string> readSmall(const std::string& path) {
    try {
        return BoundedFile::read(path, kSmallFileLimit);
    } catch (...) {
        return std::nullopt;
    }
}

void addItem(std::vector<PrivacyItem>& items, const BrowserRow& row, const std::string& profile,
             const std::string& folder, PrivacyItem::Kind kind, const std::vector<std::string_view>& databases) {
    PrivacyItem item{std::string(row.name), std::string(row.identifier), profile, folder, kind};
    for (std::string_view database : databases)
        for (std::string_view sibling : kSiblings) {
            const std::string path = folder + "/" + std::string(database) + std::string(sibling);
            struct stat s {};
            if (::lstat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
            item.files.push_back({path, FileStamp::fromStat(s)});
            item.bytes = saturatingAdd(item.bytes, static_cast<int64_t>(s.st_blocks) * 512);
        }
    if (!item.files.empty()) items.push_back(std::move(item));
}

} // namespace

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
        profile.relative = file.value(group, "IsRelative").value_or("1") != "0";
        profiles.push_back(std::move(profile));
    }
    return profiles;
}

std::optional<std::string> firefoxProfileFolder(const FirefoxProfile& profile, const std::string& dataFolder) {
    if (profile.path.find('\0') != std::string::npos) return std::nullopt;
    std::string folder;
    if (profile.relative) {
        if (profile.path.front() == '/') return std::nullopt;
        folder = dataFolder + "/" + profile.path;
    } else {
        folder = profile.path;
    }
    // No "." or ".." components and no repeated separators: the written path must already be the plain one.
    if (normalizedPath(folder) != folder) return std::nullopt;
    if (folder == dataFolder || !coversPath(dataFolder, folder)) return std::nullopt;
    return folder;
}

std::vector<PrivacyItem> scan(const std::string& home) {
    std::vector<PrivacyItem> items;
    for (const BrowserRow& row : browsers) {
        const std::string data = normalizedPath(home + "/" + std::string(row.folder));
        std::vector<std::pair<std::string, std::string>> profiles; // folder, display name
        if (row.chromium) {
            const auto names = chromiumProfileNames(readSmall(data + "/Local State").value_or(""));
            for (const std::string& name : listFolder(data)) {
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
        std::sort(profiles.begin(), profiles.end());
        profiles.erase(std::unique(profiles.begin(), profiles.end(),
                                   [](const auto& a, const auto& b) { return a.first == b.first; }),
                       profiles.end());
        for (const auto& [folder, name] : profiles) {
            if (row.chromium) {
                addItem(items, row, name, folder, PrivacyItem::Kind::history, chromiumHistory);
                addItem(items, row, name, folder, PrivacyItem::Kind::cookies, chromiumCookies);
            } else {
                addItem(items, row, name, folder, PrivacyItem::Kind::cookies, firefoxCookies);
            }
        }
    }
    return items;
}

std::vector<RemovalTarget> targets(const PrivacyItem& item) {
    std::string kind(rawValue(item.kind));
    std::transform(kind.begin(), kind.end(), kind.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    const std::string reason = item.browser + " " + kind + " (" + item.profile + ")";
    std::vector<RemovalTarget> out;
    for (const auto& file : item.files)
        out.emplace_back(file.path, file.stamp, RemovalMethod::trash, reason, file.stamp.size);
    return out;
}

std::vector<std::string> runningBrowsers(const std::vector<PrivacyItem>& items,
                                         const std::vector<std::string>& processNames) {
    std::vector<std::string> running;
    for (const BrowserRow& row : browsers) {
        const bool used = std::any_of(items.begin(), items.end(),
                                      [&](const PrivacyItem& item) { return item.browser == row.name; });
        const bool runs = std::any_of(row.executables.begin(), row.executables.end(), [&](std::string_view exe) {
            return std::find(processNames.begin(), processNames.end(), exe) != processNames.end();
        });
        if (used && runs) running.emplace_back(row.name);
    }
    std::sort(running.begin(), running.end());
    return running;
}

} // namespace PrivacyScanner

} // namespace corvand
