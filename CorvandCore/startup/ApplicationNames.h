#pragma once
// The names of installed applications, read from their desktop entries, for the identifiers the store knows (those of
// running applications). They name the owners of startup items and junk.

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/PlaceTable.h"

namespace corvand::ApplicationNames {

// The folders of the table's user's desktop entries, first found wins: "applications" in the data home, the Flatpak
// export folders (the user's installation in the data home, then the system's), then "applications" in each of the
// all-users data folders ($XDG_DATA_DIRS, default /usr/local/share and /usr/share).
std::vector<std::string> standardFolders(const PlaceTable& places);

// Desktop id (the file name without ".desktop", letter case kept) → its "Name=" in the "Desktop Entry" group, for the
// entries of `folders` whose lower-cased id is in `lowerIds`. Files are read as the startup scanner reads them
// (regular, no-follow, bounded); an entry without a name, or with an empty one, adds nothing; an id found in two
// folders keeps the first folder's name.
std::map<std::string, std::string> forIds(const std::vector<std::string>& folders,
                                          const std::unordered_set<std::string>& lowerIds);

} // namespace corvand::ApplicationNames
