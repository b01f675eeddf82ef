#include "common/PlaceTable.h"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

#include "common/Paths.h"

namespace corvand {

namespace {

std::optional<std::string> absoluteValue(const PlaceTable::Variable& variable, const char* name) {
    if (!variable) return std::nullopt;
    std::optional<std::string> value = variable(name);
    if (!value || value->empty() || value->front() != '/' || value->find('\0') != std::string::npos)
        return std::nullopt;
    return value;
}

std::string baseFolder(const PlaceTable::Variable& variable, const char* name, const std::string& home,
                       std::string_view fallback) {
    if (auto value = absoluteValue(variable, name)) return resolvedRoot(*value);
    return resolvedRoot(childPath(home, fallback));
}

std::vector<std::string> folderList(const PlaceTable::Variable& variable, const char* name,
                                    std::initializer_list<std::string_view> fallback, std::string_view systemRoot) {
    std::vector<std::string> folders;
    auto add = [&](std::string folder) {
        folder = resolvedRoot(folder);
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

} // namespace

PlaceTable PlaceTable::forHome(std::string_view home, const Variable& variable, std::string_view systemRoot) {
    PlaceTable places;
    places.home = resolvedRoot(home);
    places.configHome = baseFolder(variable, "XDG_CONFIG_HOME", places.home, ".config");
    places.configHomes = {places.configHome};
    if (std::string standard = resolvedRoot(childPath(places.home, ".config")); standard != places.configHome)
        places.configHomes.push_back(std::move(standard));
    places.dataHome = baseFolder(variable, "XDG_DATA_HOME", places.home, ".local/share");
    places.cacheHome = baseFolder(variable, "XDG_CACHE_HOME", places.home, ".cache");
    places.stateHome = baseFolder(variable, "XDG_STATE_HOME", places.home, ".local/state");
    places.configDirs = folderList(variable, "XDG_CONFIG_DIRS", {"/etc/xdg"}, systemRoot);
    places.dataDirs = folderList(variable, "XDG_DATA_DIRS", {"/usr/local/share", "/usr/share"}, systemRoot);
    places.trash = resolvedRoot(childPath(places.dataHome, "Trash"));
    places.systemRoot = std::string(systemRoot);
    return places;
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
    return [](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    };
}

} // namespace corvand
