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
    const std::string base = normalizedPath(home);
    auto folder = [&](const char* name, const char* fallback) {
        std::vector<std::string> out{childPath(base, fallback)};
        if (const auto value = read(name); value && !value->empty() && value->front() == '/')
            out.push_back(normalizedPath(*value));
        return out;
    };
    OwnFiles own;
    for (const std::string& data : folder("XDG_DATA_HOME", ".local/share")) {
        own.add(childPath(data, "Corvand"));
        own.add(childPath(data, "Corvand-Preview"));
    }
    for (const std::string& cache : folder("XDG_CACHE_HOME", ".cache")) own.add(childPath(cache, "Vellumin"));
    // The settings files are named for the identifier; the config folders add nothing beyond that rule.
    return own;
}

void OwnFiles::add(std::string_view folder) {
    std::string path = normalizedPath(folder);
    if (std::find(folders_.begin(), folders_.end(), path) == folders_.end()) folders_.push_back(std::move(path));
}

bool OwnFiles::isOwn(std::string_view raw) const {
    const std::string path = normalizedPath(raw);
    for (const std::string& folder : folders_)
        if (coversPath(folder, path)) return true;
    std::string_view rest(path);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        if (isNamedForVellumin(rest.substr(0, slash))) return true;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return false;
}

bool OwnFiles::holdsOwn(std::string_view raw) const {
    const std::string path = normalizedPath(raw);
    return std::any_of(folders_.begin(), folders_.end(),
                       [&](const std::string& folder) { return folder != path && coversPath(path, folder); });
}

} // namespace corvand
