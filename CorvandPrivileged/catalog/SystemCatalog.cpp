/*
 * Decides whether a path may be offered for clean-up, and in which category, or whether a launch
 * file may be quarantined. Paths are first judged as text, then checked on disk for mounts, links
 * and file type, and finally matched against the catalog's folders. Refusal is the default: a path
 * that fits no rule gets no category, and doubt about package ownership counts as owned. The
 * quarantine rule itself works on text and on facts handed in, so it can be asked without touching
 * the disk.
 */
#include "catalog/SystemCatalog.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace corvand {

const SystemCatalog& SystemCatalog::production() {
    static const SystemCatalog catalog{
        .caches = "/var/cache",
        .rebuilt = rebuiltCaches(),
        .logs = {"/var/crash", "/var/lib/systemd/coredump"},
        .varLog = "/var/log",
        .deletedUsers = "",
        .launchFolders = {{"/etc/systemd/system", ".service"}, {"/etc/xdg/autostart", ".desktop"}},
        .quarantine = "/var/lib/Vellumin/Quarantine",
        .packageLists = "/var/lib/dpkg/info",
    };
    return catalog;
}

const std::vector<RebuiltCache>& SystemCatalog::rebuiltCaches() {
    // Each is what its owner's own clean-up removes and makes again on the next run: "apt-get clean" empties the
    // first three, mandb and fc-cache rebuild the last two. Folders that services keep their data in are not here.
    static const std::vector<RebuiltCache> table{
        {"apt", ".bin", true},
        {"apt/archives", ".deb", true},
        {"apt/archives/partial", "", false},
        {"fontconfig", "", false},
        {"man", "", false},
    };
    return table;
}

PathParts splitPath(std::string_view path) {
    // "/a/b" gives "/a" and "b", "/a" gives "/" and "a", and a bare "a" has an empty parent.
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {"", std::string(path)};
    return {slash == 0 ? "/" : std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

namespace {

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view text, std::string_view suffix) {
    // The length is checked first because the subtraction would wrap for a text shorter than the
    // suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// True when the parent's canonical form is exactly its text: no link, no "." or ".." on the way.
bool isCanonicalFolder(const std::string& folder) {
    // Given a null buffer, realpath allocates the result, which must go back through free. A
    // folder that does not exist yields null and so is not canonical.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(folder.c_str(), nullptr), &std::free);
    return resolved && folder == resolved.get();
}

// True when `folder`, below the catalog folder `root`, is reached from it without a link and without crossing into
// another mount. Checked before realpath, which would ask every file system on the way, one that no longer answers
// too; a kernel without openat2 is trusted as before.
bool isWithinMount(const std::string& root, const std::string& folder) {
    const int top = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return false;
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    // The path is passed relative to `root`, as RESOLVE_BENEATH refuses absolute ones. Skipping
    // root.size() + 1 characters needs `folder` to start with root and a slash, which category()
    // checks before the call.
    const long fd = syscall(SYS_openat2, top, folder.c_str() + root.size() + 1, &how, sizeof how);
    // errno is read here, before either close() can change it.
    const bool within = fd >= 0 || errno == ENOSYS;
    if (fd >= 0) close(static_cast<int>(fd));
    close(top);
    return within;
}

// A mount point is not: its file system is not asked.
bool isRegularFile(const std::string& path) {
    struct stat st {};
    return statWithinMount(path, st) == 0 && S_ISREG(st.st_mode);
}

bool isNeverOfferedCache(std::string_view name) {
    return startsWith(name, "debconf") || name == "ldconfig" || name == "private";
}

} // namespace

int statWithinMount(const std::string& path, struct stat& st) {
    const size_t slash = path.rfind('/');
    // Without a slash, or with one at the end, there is no last name to look up below a parent.
    if (slash == std::string::npos || slash + 1 == path.size()) {
        errno = EINVAL;
        return -1;
    }
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    // The parent is opened first and only the last name is resolved from it, so RESOLVE_NO_XDEV
    // fails exactly when that name is a mount point. Mounts further up the path do not matter.
    const int folder = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    open_how how{};
    // With O_PATH and O_NOFOLLOW together a link as the last name is opened itself, even under
    // RESOLVE_NO_SYMLINKS, so the caller sees a link and no error.
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = syscall(SYS_openat2, folder, path.c_str() + slash + 1, &how, sizeof how);
    int r = -1;
    if (fd >= 0) {
        r = fstat(static_cast<int>(fd), &st);
        close(static_cast<int>(fd));
    } else if (errno == ENOSYS) {
        // On a kernel without openat2 the same name is looked up in the same folder, still without
        // following a link.
        r = fstatat(folder, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
    }
    // close() may overwrite errno, which tells the caller why the result is -1.
    const int error = errno;
    close(folder);
    errno = error;
    return r;
}

bool isRotatedLogName(std::string_view name) {
    for (const std::string_view compression : {".gz", ".bz2", ".xz", ".zst"}) {
        if (endsWith(name, compression)) return true; // ".N.gz" ends in a compression extension too
    }
    size_t digits = 0;
    while (digits < name.size() && isAsciiDigit(name[name.size() - 1 - digits])) ++digits;
    // "syslog.1" passes with one digit after a dot; "kern10" has no dot there. A name made of
    // digits alone has nothing before them, and the length check keeps the index in range.
    return digits > 0 && digits < name.size() && name[name.size() - 1 - digits] == '.';
}

std::optional<SystemCatalog::Category> SystemCatalog::category(const std::string& path) const {
    // Only one spelling of a path gets through, since the folders below are compared as plain
    // text.
    if (path.empty() || path.front() != '/' || path.find("//") != std::string::npos || path.back() == '/')
        return std::nullopt;
    const auto [parent, name] = splitPath(path);
    if (name.empty() || name == "." || name == ".." || name.front() == '.') return std::nullopt;
    if (!caches.empty() && startsWith(parent, caches + "/") && !isWithinMount(caches, parent)) return std::nullopt;
    // From here on the parent's text is its real place, so a path through a link cannot pass for a
    // catalog folder.
    if (!isCanonicalFolder(parent)) return std::nullopt;
    // An unset folder has to be skipped: with "" the prefix would be "/" and match every path.
    if (!caches.empty() && (parent == caches || startsWith(parent, caches + "/"))) {
        // For "/var/cache/apt/archives/x.deb" `relative` is "apt/archives" and `top` is "apt"; for
        // an entry directly in the cache folder `top` is its own name.
        const std::string relative = parent == caches ? "" : parent.substr(caches.size() + 1);
        const std::string top = relative.empty() ? name : relative.substr(0, relative.find('/'));
        if (isNeverOfferedCache(top)) return std::nullopt;
        for (const auto& entry : rebuilt) {
            // The folder must match exactly, so entries deeper down, as in "man/de", are not
            // offered one by one.
            if (entry.folder != relative) continue;
            // The name must be longer than the suffix; an empty suffix accepts any name.
            if (name.size() <= entry.suffix.size() || !endsWith(name, entry.suffix)) continue;
            if (entry.filesOnly && !isRegularFile(path)) continue;
            return Category::systemCaches;
        }
        // Whatever else lies below the cache folder ends here and does not reach the later rules.
        return std::nullopt;
    }
    for (const auto& folder : logs)
        if (!folder.empty() && parent == folder) return Category::systemLogs;
    if (!varLog.empty() && parent == varLog) {
        if (isRotatedLogName(name) && isRegularFile(path)) return Category::rotatedLogs;
        return std::nullopt;
    }
    if (!deletedUsers.empty() && parent == deletedUsers) {
        const size_t dot = name.rfind('.');
        std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
        // Lowers ASCII letters only, independent of the locale, so "x.DMG" matches as well.
        for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (extension == "dmg" || extension == "sparseimage") return Category::deletedUsers;
    }
    return std::nullopt;
}

bool SystemCatalog::isRemovableLaunchJob(const std::string& path) const {
    // Asked first as if the file were regular and unowned, so a path that fails on its text never
    // reaches the disk.
    if (!offersQuarantine(path, true, false)) return false;
    if (!isCanonicalFolder(splitPath(path).parent)) return false;
    const bool regular = isRegularFile(path);
    // Asked again with the real facts; the package lists are searched only for a regular file.
    return offersQuarantine(path, regular, regular && isPackageOwned(path));
}

bool SystemCatalog::offersQuarantine(std::string_view path, bool regularFile, bool packaged,
                                     std::string_view systemRoot) const {
    if (!regularFile || packaged) return false;
    if (!systemRoot.empty() && systemRoot != "/") {
        // The root must end at a slash: with "/mnt", "/mnt/etc/x" goes on as "/etc/x", while
        // "/mnt2/etc/x" is refused.
        if (!startsWith(path, systemRoot) || path.size() <= systemRoot.size() || path[systemRoot.size()] != '/')
            return false;
        path.remove_prefix(systemRoot.size());
    }
    if (path.empty() || path.front() != '/' || path.find("//") != std::string_view::npos) return false;
    const auto [parent, name] = splitPath(path);
    const LaunchFolder* folder = nullptr;
    for (const auto& candidate : launchFolders)
        if (!candidate.path.empty() && candidate.path == parent) folder = &candidate;
    if (!folder) return false;
    // There must be something in front of the extension, and hidden names are refused.
    return name.size() > folder->extension.size() && endsWith(name, folder->extension) && name.front() != '.';
}

bool SystemCatalog::isPackageOwned(const std::string& path) const {
    if (packageLists.empty()) return false;
    DIR* dir = opendir(packageLists.c_str());
    // A missing list folder means that no package claims the file; any other failure counts as
    // owned.
    if (!dir) return errno != ENOENT;
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, [](DIR* d) { return closedir(d); });
    bool owned = false;
    while (!owned) {
        // readdir returns null both at the end and on an error, and only errno, cleared
        // beforehand, tells them apart.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) return owned || errno != 0;
        const std::string_view name = entry->d_name;
        if (!endsWith(name, ".list")) continue;
        std::ifstream list(packageLists + "/" + entry->d_name);
        // A list that cannot be read might name the path, so the answer is owned.
        if (!list) return true;
        // Whole lines are compared, so the path must be spelled just as in the list.
        for (std::string line; !owned && std::getline(list, line);) owned = line == path;
    }
    return owned;
}

} // namespace corvand
