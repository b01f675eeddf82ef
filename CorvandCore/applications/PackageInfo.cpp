/*
 * Answers questions about installed software by reading the files that dpkg, Flatpak and Snap keep
 * on disk; no package tool is run. PackageQueries::forRoot builds the query functions, which fetch
 * text through readBoundedFile and pass it to parsers that work on the text alone. The dpkg data
 * is loaded once, at the first question that needs it, and is shared by every copy of the queries,
 * so later package changes go unseen. Flatpak and Snap files are read again on each call. A file
 * that cannot be opened or exceeds its size limit leads to an empty answer, not an error.
 */
#include "applications/PackageInfo.h"

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/open.h>

namespace corvand {

namespace {

// The result is a view into the caller's text, so it must not outlive it. The casts matter because
// std::isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// Calls `line` for each line of `text` (without its newline).
template <typename F>
void forEachLine(std::string_view text, F&& line) {
    // A final newline yields no extra empty line: "a\nb\n" gives "a" and "b". Empty lines in
    // between are passed on, which parseDpkgStatus relies on to find the end of a stanza.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        line(text.substr(start, end - start));
        start = end + 1;
    }
}

// Strips one pair of matching quotes, so '1.0' becomes 1.0. The size check keeps a lone quote
// character from counting as both ends of a pair.
std::string unquoted(std::string_view value) {
    value = trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return std::string(value);
}

} // namespace

// Returns nullopt for anything but a regular file of at most `limit` bytes; an empty file gives an
// empty string. Without `follow`, a symbolic link as the last path component is refused, while
// links in parent folders are still followed.
std::optional<std::string> readBoundedFile(const std::string& path, size_t limit, bool follow) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, since the file type is
    // only known after the open.
    const int fd = corvand_openat_noatime(AT_FDCWD, path.c_str(),
                                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // The check uses the open descriptor, so it describes the very file that is read even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > limit) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text;
    text.resize(static_cast<size_t>(info.st_size));
    size_t got = 0;
    // read may deliver less than asked, hence the loop. It never goes past the size seen by fstat,
    // so a growing file cannot exceed the limit.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // Drops the zero bytes left over when the file ended early or a read failed; what was read
    // until then is still returned.
    text.resize(got);
    return text;
}

std::unordered_map<std::string, DpkgPackage> parseDpkgStatus(std::string_view text) {
    std::unordered_map<std::string, DpkgPackage> packages;
    std::string name, status;
    DpkgPackage current;
    // Closes one stanza and resets all state, so that no field leaks into the next package. When a
    // name occurs twice, as with one package installed for two architectures, emplace keeps the
    // first installed stanza. Without a name nothing is stored, so repeated blank lines do no
    // harm.
    auto finish = [&] {
        // "Status: <want> <flag> <state>": only the state "installed" counts.
        const std::string_view state = trim(status);
        const size_t space = state.rfind(' ');
        // An empty source thus also stands for a source named like the package. This has to happen
        // before emplace copies `current`.
        if (current.source == name) current.source.clear();
        if (!name.empty() && space != std::string_view::npos && state.substr(space + 1) == "installed")
            packages.emplace(name, current);
        name.clear();
        status.clear();
        current = {};
    };
    forEachLine(text, [&](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty()) {
            finish();
            return;
        }
        // Skipped before the search for a colon, because description text may contain "word: text"
        // and would otherwise be taken for a field.
        if (line.front() == ' ' || line.front() == '\t') return; // a continuation of a long field
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) return;
        const std::string_view key = line.substr(0, colon);
        const std::string_view value = trim(line.substr(colon + 1));
        if (key == "Package") {
            name = std::string(value);
        } else if (key == "Status") {
            status = std::string(value);
        } else if (key == "Version") {
            current.version = std::string(value);
        } else if (key == "Installed-Size") {
            int64_t kib = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), kib);
            // The whole value must be a number of KiB: 1500 becomes 1536000 bytes. The upper bound
            // keeps the multiplication from overflowing; a rejected value leaves the default in
            // place.
            if (error == std::errc() && end == value.data() + value.size() && kib >= 0 && kib <= INT64_MAX / 1024)
                current.installedBytes = kib * 1024;
        } else if (key == "Source") {
            // "Source: name (version)" when the source's version differs.
            current.source = std::string(trim(value.substr(0, value.find('('))));
        } else if (key == "Depends" || key == "Pre-Depends") {
            // "a (>= 1), b:any | c, d" — a long list may go on in continuation lines, which are passed over.
            size_t start = 0;
            // Alternatives count like separate dependencies, and both fields add to one list. The
            // example above gives a, b, c and d: the second cut removes "(>= 1)" and ":any". Using
            // <= is harmless at the end, where the word is empty. The list stops at 256 names.
            while (start <= value.size()) {
                size_t end = value.find_first_of(",|", start);
                if (end == std::string_view::npos) end = value.size();
                std::string_view word = trim(value.substr(start, end - start));
                word = trim(word.substr(0, word.find_first_of(" (:[<")));
                if (!word.empty() && current.depends.size() < 256) current.depends.emplace_back(word);
                start = end + 1;
            }
        }
    });
    // The last stanza need not be followed by a blank line.
    finish();
    return packages;
}

// Takes the version attribute of the first release element in document order, without parsing the
// XML. For <release date="x" version="1.2"> it returns 1.2; an empty string means none was found.
std::string metainfoReleaseVersion(std::string_view xml) {
    size_t at = 0;
    while ((at = xml.find("<release", at)) != std::string_view::npos) {
        at += 8;
        if (at >= xml.size()) return {};
        const char after = xml[at];
        if (after != ' ' && after != '\t' && after != '\n' && after != '\r') continue; // <releases>
        const size_t close = xml.find('>', at);
        const std::string_view tag = xml.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at);
        size_t attribute = 0;
        while ((attribute = tag.find("version", attribute)) != std::string_view::npos) {
            // Whitespace must precede the name, so the tail of a longer attribute such as
            // "data-version" does not match. `attribute` moves on before any `continue`, which
            // keeps the loop from finding the same place again.
            const bool boundary = attribute == 0 || std::isspace(static_cast<unsigned char>(tag[attribute - 1]));
            size_t cursor = attribute + 7;
            attribute = cursor;
            if (!boundary) continue;
            while (cursor < tag.size() && std::isspace(static_cast<unsigned char>(tag[cursor]))) ++cursor;
            if (cursor >= tag.size() || tag[cursor] != '=') continue;
            ++cursor;
            while (cursor < tag.size() && std::isspace(static_cast<unsigned char>(tag[cursor]))) ++cursor;
            if (cursor >= tag.size() || (tag[cursor] != '"' && tag[cursor] != '\'')) continue;
            const char quote = tag[cursor];
            const size_t end = tag.find(quote, cursor + 1);
            if (end == std::string_view::npos) return {};
            return std::string(trim(tag.substr(cursor + 1, end - cursor - 1)));
        }
        return {}; // the newest release names no version
    }
    return {};
}

// Reads the single top-level key it needs instead of parsing YAML; the first match wins.
std::string snapYamlVersion(std::string_view yaml) {
    std::string version;
    bool found = false;
    forEachLine(yaml, [&](std::string_view line) {
        if (found || !line.starts_with("version:")) return; // top level only: no indentation
        std::string_view value = line.substr(8);
        // A comment needs a space before the hash: "1.2 # beta" gives 1.2, while "1.2#3" stays
        // whole. It is cut before the quotes are removed, so that the closing quote is then the
        // last character.
        if (const size_t hash = value.find(" #"); hash != std::string_view::npos) value = value.substr(0, hash);
        version = unquoted(value);
        found = true;
    });
    return version;
}

std::string flatpakMetadataName(std::string_view text) {
    bool inApplication = false;
    std::string name;
    forEachLine(text, [&](std::string_view line) {
        line = trim(line);
        if (!name.empty() || line.empty() || line.front() == '#') return;
        if (line.front() == '[') {
            // Each section header switches the flag on or off, so a "name" key in another section
            // is ignored.
            inApplication = line == "[Application]";
            return;
        }
        const size_t eq = line.find('=');
        if (inApplication && eq != std::string_view::npos && trim(line.substr(0, eq)) == "name")
            name = std::string(trim(line.substr(eq + 1)));
    });
    return name;
}

namespace {

// The folders programs named by desktop entries are found in.
bool inProgramFolder(std::string_view path) {
    // Only direct children count: "/usr/bin/foo" matches, "/usr/bin/a/b" and "/usr/bin/" itself do
    // not.
    for (const std::string_view folder : {"/usr/bin/", "/usr/sbin/", "/usr/games/", "/bin/", "/sbin/", "/usr/local/bin/"})
        if (path.size() > folder.size() && path.starts_with(folder) &&
            path.find('/', folder.size()) == std::string_view::npos)
            return true;
    return false;
}

// dpkg's file lists, read once: path → package, for the paths the scanner asks about.
class DpkgOwners {
public:
    explicit DpkgOwners(std::string infoFolder) : folder_(std::move(infoFolder)) {}

    std::optional<std::string> owner(const std::string& path) {
        // Afterwards owners_ is only read. A folder that could not be opened is not tried again:
        // every lookup then finds nothing.
        std::call_once(loaded_, [this] { load(); });
        // The match is on the exact string, so `path` must be spelled as in dpkg's lists, which
        // carry no system root prefix.
        const auto found = owners_.find(path);
        if (found == owners_.end()) return std::nullopt;
        return found->second;
    }

private:
    void load() {
        DIR* dir = ::opendir(folder_.c_str());
        if (!dir) return;
        std::vector<std::string> lists;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name.size() > 5 && name.ends_with(".list")) lists.emplace_back(name);
        }
        ::closedir(dir);
        for (const std::string& list : lists) {
            // Both the extension and the architecture go: "libc6:amd64.list" gives libc6, the form
            // parseDpkgStatus uses as its key.
            std::string package = list.substr(0, list.size() - 5);
            if (const size_t colon = package.find(':'); colon != std::string::npos) package.resize(colon); // arch
            const auto text = readBoundedFile(folder_ + "/" + list, 64u << 20, false);
            if (!text) continue;
            forEachLine(*text, [&](std::string_view line) {
                // The lists name every installed file, so only the kinds of path worth asking
                // about are kept. For a path in several lists, the first one read wins.
                if (line.ends_with(".desktop") || line.starts_with("/etc/") || inProgramFolder(line))
                    owners_.emplace(std::string(line), package);
            });
        }
    }

    std::string folder_;
    std::once_flag loaded_;
    std::unordered_map<std::string, std::string> owners_;
};

// `path` must begin with a slash. One trailing slash of the root is dropped, so "/mnt/" and "/var"
// give "/mnt/var".
std::string joined(const std::string& root, const std::string& path) {
    if (root.empty() || root == "/") return path;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

} // namespace

PackageQueries PackageQueries::forRoot(const std::string& systemRoot) {
    PackageQueries queries;
    // Held by shared_ptr because std::function needs a copyable callable and std::once_flag cannot
    // be copied. The same holds for the status map and its flag below.
    auto owners = std::make_shared<DpkgOwners>(joined(systemRoot, "/var/lib/dpkg/info"));
    queries.dpkgOwner = [owners](const std::string& path) { return owners->owner(path); };
    auto status = std::make_shared<std::unordered_map<std::string, DpkgPackage>>();
    auto statusOnce = std::make_shared<std::once_flag>();
    const std::string statusPath = joined(systemRoot, "/var/lib/dpkg/status");
    queries.dpkgPackage = [status, statusOnce, statusPath](const std::string& name) -> std::optional<DpkgPackage> {
        std::call_once(*statusOnce, [&] {
            if (const auto text = readBoundedFile(statusPath, 256u << 20, true)) *status = parseDpkgStatus(*text);
        });
        const auto found = status->find(name);
        if (found == status->end()) return std::nullopt;
        return found->second;
    };
    queries.flatpakVersion = [](const std::string& installation, const std::string& id) {
        // `installation` is used as given; unlike the dpkg and Snap paths it does not get
        // systemRoot put before it.
        const std::string files = installation + "/app/" + id + "/current/active/files/share/";
        for (const char* place : {"metainfo/", "appdata/"})
            for (const char* suffix : {".metainfo.xml", ".appdata.xml"})
                if (const auto xml = readBoundedFile(files + place + id + suffix, 4u << 20, true))
                    if (std::string version = metainfoReleaseVersion(*xml); !version.empty()) return version;
        return std::string();
    };
    queries.flatpakName = [](const std::string& installation, const std::string& id) {
        const auto text = readBoundedFile(installation + "/app/" + id + "/current/active/metadata", 1u << 20, true);
        return text ? flatpakMetadataName(*text) : std::string();
    };
    queries.snapVersion = [snapRoot = joined(systemRoot, "/snap/")](const std::string& snap) {
        const auto yaml = readBoundedFile(snapRoot + snap + "/current/meta/snap.yaml", 1u << 20, true);
        return yaml ? snapYamlVersion(*yaml) : std::string();
    };
    return queries;
}

} // namespace corvand
