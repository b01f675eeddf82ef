/*
 * Reads the user's folder list and turns it into absolute paths, treating the file as untrusted
 * text. The readUserDirs overloads narrow down to the one taking a MountMap, which resolves the
 * file's links and runs readUserDirsFile under the map's guard; that reads a bounded amount and
 * hands it to parseUserDirs. An unusable line is skipped on its own, and a file that cannot be
 * read gives an empty list.
 */
#include "common/UserDirs.h"

#include <cerrno>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "common/MountMap.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"

namespace corvand {

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // A carriage return is dropped only at the end, which lets files with CRLF line ends parse.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool validKey(std::string_view key) {
    // The size test demands at least one character between prefix and suffix: "XDG__DIR" has
    // exactly 8, and in "XDG_DIR" the two would share an underscore.
    if (key.size() <= 8 || !key.starts_with("XDG_") || !key.ends_with("_DIR"))
        return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

// The text between the quotes with backslash escapes resolved; nothing when the quotes are not closed or something
// other than a comment follows them.
std::optional<std::string> quotedValue(std::string_view text) {
    if (text.empty() || text.front() != '"')
        return std::nullopt;
    std::string out;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        // The character after a backslash is taken literally, so \" does not close the value and
        // \n gives a plain "n". A backslash that ends the text leaves the quotes open.
        if (c == '\\') {
            if (++i == text.size())
                return std::nullopt;
            out.push_back(text[i]);
        } else if (c == '"') {
            const std::string_view rest = trimmed(text.substr(i + 1));
            if (!rest.empty() && rest.front() != '#')
                return std::nullopt;
            return out;
        } else {
            out.push_back(c);
        }
    }
    return std::nullopt;
}

bool hasDotComponent(std::string_view path) {
    size_t start = 0;
    // With start allowed to equal the size, the part after a trailing "/" is looked at as well,
    // and min turns a missing slash into the end. "/a/.." gives "", "a" and "..", and the last one
    // matches.
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..")
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace

std::vector<UserDir> parseUserDirs(std::string_view text, std::string_view home) {
    std::vector<UserDir> dirs;
    // A home that is no absolute path (or holds a NUL) names no folder: "$HOME" values are then left out.
    const bool homeUsable = home.starts_with('/') && home.find('\0') == std::string_view::npos;
    const std::string standardHome = homeUsable ? normalizedPath(home) : std::string();
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = trimmed(text.substr(0, newline));
        // The text moves on before any check can skip the line, so the loop ends whatever the line
        // holds.
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trimmed(line.substr(0, equals));
        if (!validKey(key))
            continue;
        const auto value = quotedValue(trimmed(line.substr(equals + 1)));
        if (!value || value->find('\0') != std::string::npos)
            continue;
        std::string path;
        if (*value == "$HOME" || *value == "$HOME/")
            continue; // switched off: the home folder itself
        if (value->starts_with("$HOME/")) {
            if (!homeUsable)
                continue;
            // Dropping the 5 characters of "$HOME" keeps the slash: with the home "/home/u",
            // "$HOME/Music" becomes "/home/u/Music".
            path = standardHome + value->substr(5);
        } else if (value->starts_with("/")) {
            path = *value;
        } else {
            continue;
        }
        if (hasDotComponent(path))
            continue;
        path = normalizedPath(path);
        // An absolute value can spell out the home folder as well, so the comparison is made again
        // on the finished path. With an unusable home standardHome is empty and matches no path
        // here.
        if (path == standardHome || path == "/")
            continue;
        bool replaced = false;
        // A repeated key takes the new path but keeps its first position, and the list holds each
        // key once.
        for (auto& dir : dirs)
            if (dir.key == key) {
                dir.path = path;
                replaced = true;
            }
        if (!replaced)
            dirs.push_back({std::string(key), std::move(path)});
    }
    return dirs;
}

std::string userDirsFile(std::string_view configHome) { return childPath(configHome, "user-dirs.dirs"); }

std::vector<UserDir> readUserDirsFile(const std::string& path, std::string_view home) {
    // A dotfile manager may link this file elsewhere: following a link to read a list of folder names is harmless.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    constexpr size_t kLimit = 65'536;
    char buffer[8192];
    while (text.size() < kLimit) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // A read error ends the loop like the end of the file does; what was read before it is
        // still parsed.
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    // The limit is tested before each read, so short reads can overshoot it: 65,000 bytes plus a
    // full buffer make 73,192, cut back to 65,536. A last line cut inside its quotes is then
    // dropped by quotedValue.
    if (text.size() > kLimit)
        text.resize(kLimit);
    return parseUserDirs(text, home);
}

std::vector<UserDir> readUserDirs(const PlaceTable& places) { return readUserDirs(places.configHome, places.home); }

std::vector<UserDir> readUserDirs(std::string_view configHome, std::string_view home) {
    return readUserDirs(configHome, home, MountMap::current());
}

std::vector<UserDir> readUserDirs(std::string_view configHome, std::string_view home, const MountMap& mounts) {
    // The file is read where its links lead, so the read is bounded on the mount it reaches, not the one it is spelt on.
    const MountMap::Resolved reached = mounts.resolve(userDirsFile(configHome));
    if (reached.silent)
        return {};
    // The lambda owns copies of both strings, so it does not depend on the caller's views staying
    // valid. It opens the resolved path, the one whose mount was just judged.
    auto dirs = mounts.withinHolderOf(reached.path, [path = reached.path, home = std::string(home)] {
        return readUserDirsFile(path, home);
    });
    // A call that gives no result looks to the caller like a missing file: an empty list.
    return dirs ? std::move(*dirs) : std::vector<UserDir>{};
}

} // namespace corvand
