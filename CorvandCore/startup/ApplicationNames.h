#pragma once
// The names of installed applications, read from their desktop entries, for the identifiers the store knows (those of
// running applications). They name the owners of startup items and junk.

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvand::ApplicationNames {

// The folders of this user's desktop entries, first found wins: $XDG_DATA_HOME/applications (default
// `home`/.local/share/applications), the Flatpak export folders (user, then system), then "applications" in each
// folder of $XDG_DATA_DIRS (default /usr/local/share and /usr/share).
std::vector<std::string> standardFolders(const std::string& home);

// Desktop id (the file name without ".desktop", letter case kept) → its "Name=" in the "Desktop Entry" group, for the
// entries of `folders` whose lower-cased id is in `lowerIds`. Files are read as the startup scanner reads them
// (regular, no-follow, bounded); an entry without a name, or with an empty one, adds nothing; an id found in two
// folders keeps the first folder's name.
std::map<std::string, std::string> forIds(const std::vector<std::string>& folders,
                                          const std::unordered_set<std::string>& lowerIds);

} // namespace corvand::ApplicationNames
