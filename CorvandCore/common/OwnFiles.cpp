#include "common/OwnFiles.h"

#include <algorithm>

#include "common/Paths.h"
#include "common/PlaceTable.h"

namespace corvand {

bool isNamedForVellumin(std::string_view name) noexcept {
    if (!name.starts_with(kOwnIdentifier)) return false;
    return name.size() == kOwnIdentifier.size() || name[kOwnIdentifier.size()] == '.';
}

OwnFiles OwnFiles::forHome(std::string_view home, const Variable& variable) {
    return forPlaces(PlaceTable::forHome(home, variable));
}

OwnFiles OwnFiles::forPlaces(const PlaceTable& places) {
    // The table's folders are resolved once, as the home folder is, so a data folder reached through a link names the
    // same place as the resolved paths a scan reports. The default folders below the home are the program's too when
    // a variable moved its place elsewhere: a copy left there by an earlier session with other variables.
    auto folder = [&](const std::string& given, const char* fallback) {
        std::vector<std::string> out{given};
        if (std::string usual = childPath(places.home, fallback); usual != given) out.push_back(std::move(usual));
        return out;
    };
    OwnFiles own;
    for (const std::string& data : folder(places.dataHome, ".local/share")) {
        own.add(childPath(data, "Corvand"));
        own.add(childPath(data, "Corvand-Preview"));
        own.addNamePlace(data);
        own.addNamePlace(childPath(data, "applications"));
    }
    for (const std::string& cache : folder(places.cacheHome, ".cache")) {
        own.add(childPath(cache, "Vellumin"));
        own.addNamePlace(cache);
    }
    // Every config home the session reads startup folders from, a named one that was passed over included: the
    // program's entries there are its own whichever environment wrote them.
    std::vector<std::string> configs = folder(places.configHome, ".config");
    configs.insert(configs.end(), places.configHomes.begin(), places.configHomes.end());
    for (const std::string& config : configs) {
        own.addNamePlace(config); // the settings files and the copies of damaged ones
        own.addNamePlace(childPath(config, "autostart"));
        own.addNamePlace(childPath(config, "systemd/user"));
    }
    for (const std::string& config : places.configDirs) own.addNamePlace(childPath(config, "autostart"));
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
