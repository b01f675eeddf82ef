#pragma once
// The XDG user folders (Desktop, Documents, Downloads …) as the user's "user-dirs.dirs" names them.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvand {

class MountMap;
struct PlaceTable;

struct UserDir {
    std::string key;  // e.g. "XDG_DOWNLOAD_DIR"
    std::string path; // absolute, standardised
    bool operator==(const UserDir&) const = default;
};

// Parses the text of a user-dirs.dirs file (outside input): lines KEY="$HOME/sub" or KEY="/absolute", comments after
// "#", backslash escapes inside the quotes. Keys must look like XDG_<NAME>_DIR. A line that is malformed, a value
// neither "$HOME"-relative nor absolute, or one holding "." or ".." components is left out; "$HOME" alone (a folder
// switched off) names the home folder and is left out too; so is every "$HOME" value when `home` is not an absolute
// path free of NUL bytes. Later lines replace earlier ones of the same key. Never
// fails; the order is that of first appearance.
std::vector<UserDir> parseUserDirs(std::string_view text, std::string_view home);

// The user folders of the table's user: user-dirs.dirs in its config home, "$HOME" standing for its home, at most
// 64 KiB read; nothing when the file is missing or unreadable. A dotfile manager may link the file onto a share: it is
// looked at through the map of mounts (its links followed one at a time, the read bounded on a mount that may stop
// answering), and nothing is read when the way to it or the mount it reaches does not answer.
std::vector<UserDir> readUserDirs(const PlaceTable& places);
// The same for the user-dirs.dirs in the folder `configHome`, "$HOME" standing for `home`.
std::vector<UserDir> readUserDirs(std::string_view configHome, std::string_view home);
std::vector<UserDir> readUserDirs(std::string_view configHome, std::string_view home, const MountMap& mounts);

// The user-dirs.dirs of the folder `configHome`.
std::string userDirsFile(std::string_view configHome);
// The folders the file at `path` names (links followed), as readUserDirs, read with no limit: only for a caller that
// bounds the call itself and charges it to the mount the file reaches.
std::vector<UserDir> readUserDirsFile(const std::string& path, std::string_view home);

} // namespace corvand
