/*
 * Walks desktop-entry folders from most to least important and maps each wanted id to the first
 * usable name found. The order of the folder list is the whole precedence rule, since a name once
 * found is never replaced. Folder listing and bounded reads come from StartupScanner, key lookup
 * from KeyFile.
 */
#include "startup/ApplicationNames.h"

#include <algorithm>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "startup/KeyFile.h"
#include "startup/StartupScanner.h"

namespace corvand::ApplicationNames {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Only ASCII letters change, whatever the locale, so UTF-8 bytes pass through untouched.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

} // namespace

std::vector<std::string> standardFolders(const PlaceTable& places) {
    std::vector<std::string> folders;
    folders.push_back(places.dataHome + "/applications");
    folders.push_back(places.dataHome + "/flatpak/exports/share/applications");
    folders.push_back("/var/lib/flatpak/exports/share/applications");
    for (const std::string& dir : places.dataDirs) folders.push_back(dir + "/applications");
    return folders;
}

std::map<std::string, std::string> forIds(const std::vector<std::string>& folders,
                                          const std::unordered_set<std::string>& lowerIds) {
    std::map<std::string, std::string> names;
    std::unordered_set<std::string> found;
    if (lowerIds.empty()) return names;
    for (const std::string& path : folders) {
        const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
        if (folder < 0) continue;
        for (const std::string& file : StartupScanner::folderEntries(folder)) {
            // A bare ".desktop" (8 bytes) has no id and is skipped; "a.desktop" gives "a".
            if (file.size() <= 8 || file.compare(file.size() - 8, 8, ".desktop") != 0) continue;
            const std::string id = file.substr(0, file.size() - 8);
            const std::string key = lower(id);
            // Both sets hold lower-cased ids, so "Foo.desktop" in one folder also shadows
            // "foo.desktop" in a later one.
            if (!lowerIds.contains(key) || found.contains(key)) continue;
            const auto text = StartupScanner::readBoundedFile(folder, file);
            if (!text) continue;
            const auto name = KeyFile::parseDesktop(*text).value("Desktop Entry", "Name");
            if (!name || name->empty()) continue;
            // Marked only once a name is in hand, so an unreadable or nameless entry lets a later
            // folder supply it.
            found.insert(key);
            names[id] = *name;
        }
        ::close(folder);
    }
    return names;
}

} // namespace corvand::ApplicationNames
