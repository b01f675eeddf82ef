#include "common/OwnFiles.h"

#include <algorithm>
#include <cstdlib>

#include "common/Paths.h"

namespace corvand {

bool isNamedForVellumin(std::string_view name) noexcept {
    if (!name.starts_with(kOwnIdentifier)) return false;
    return name.size() == kOwnIdentifier.size() || name[kOwnIdentifier.size()] == '.';
}

OwnFiles OwnFiles::forHome(std::string_view home, const Variable& variable) {
    const Variable read = variable ? variable : Variable([](const char* name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name)) return std::string(value);
        return std::nullopt;
    });
    // Folders are resolved once, as the home folder is, so a data folder reached through a link names the same place
    // as the resolved paths a scan reports.
    const std::string base = resolvedRoot(home);
    auto folder = [&](const char* name, const char* fallback) {
        std::vector<std::string> out{childPath(base, fallback)};
        if (const auto value = read(name); value && !value->empty() && value->front() == '/') {
            std::string given = resolvedRoot(*value);
            if (given != out.front()) out.push_back(std::move(given));
        }
        return out;
    };
    OwnFiles own;
    for (const std::string& data : folder("XDG_DATA_HOME", ".local/share")) {
        own.add(childPath(data, "Corvand"));
        own.add(childPath(data, "Corvand-Preview"));
        own.addNamePlace(data);
        own.addNamePlace(childPath(data, "applications"));
    }
    for (const std::string& cache : folder("XDG_CACHE_HOME", ".cache")) {
        own.add(childPath(cache, "Vellumin"));
        own.addNamePlace(cache);
    }
    for (const std::string& config : folder("XDG_CONFIG_HOME", ".config")) {
        own.addNamePlace(config); // the settings files and the copies of damaged ones
        own.addNamePlace(childPath(config, "autostart"));
        own.addNamePlace(childPath(config, "systemd/user"));
    }
    // Where an installation puts the helper's unit, bus and policy files, all named for the identifier.
    for (const char* place : {"/etc", "/etc/systemd/system", "/etc/systemd/user", "/etc/xdg/autostart",
                              "/usr/lib/systemd/system", "/lib/systemd/system", "/usr/share/dbus-1/system-services",
                              "/usr/share/dbus-1/system.d", "/etc/dbus-1/system.d", "/usr/share/polkit-1/actions"})
        own.addNamePlace(place);
    return own;
}

void OwnFiles::addNamePlace(std::string_view folder) {
    std::string path = normalizedPath(folder);
    if (std::find(namePlaces_.begin(), namePlaces_.end(), path) == namePlaces_.end())
        namePlaces_.push_back(std::move(path));
}

void OwnFiles::add(std::string_view folder) {
    std::string path = normalizedPath(folder);
    if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) folders_.push_back(std::move(path));
}

bool OwnFiles::isOwn(std::string_view raw) const {
    const std::string path = normalizedPath(raw);
    for (const std::string& folder : folders_)
        if (coversPath(folder, path)) return true;
    // A name is the program's only in the places where the program puts files by that name: elsewhere it is the
    // user's file, whatever it is called. Inside such an entry everything is the program's too.
    for (const std::string& place : namePlaces_) {
        if (path.size() <= place.size() || !coversPath(place, path)) continue;
        std::string_view rest = std::string_view(path).substr(place == "/" ? 1 : place.size() + 1);
        if (isNamedForVellumin(rest.substr(0, rest.find('/')))) return true;
    }
    return false;
}

bool OwnFiles::holdsOwn(std::string_view raw) const {
    const std::string path = normalizedPath(raw);
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& folder) { return folder != path && coversPath(path, folder); });
}

} // namespace corvand
