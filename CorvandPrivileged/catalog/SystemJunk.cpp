/*
 * Lists and measures what the catalog counts as junk, and removes items named by path, device and
 * inode. scan() turns the catalog into pairs of root and folder, and scanFolder() takes each
 * listed name through category, mount check and measurement into one shared item list. remove()
 * keeps nothing from an earlier scan: it asks the catalog again and hands the identity in the
 * request to the removal. The time limit can cut a scan short in the middle of a measurement, but
 * it holds back a removal only before that removal begins.
 */
#include "catalog/SystemJunk.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filewalk/measure.h>
#include <filewalk/remove.h>
#include <simdjson.h>

namespace corvand::SystemJunk {

namespace {

constexpr size_t kMaximumRemovals = 10'000;

// The folder `folder` of the catalog, opened for listing: the catalog folder `root` it lies in (or is) as usual, each
// step below it without crossing into another mount, so a mount there that no longer answers is never asked
// anything. -1 when it cannot be opened that way.
int openCatalogFolder(const std::string& root, const std::string& folder) {
    // An unset catalog folder is an empty text and ends here, so callers can pass it on without a
    // check of their own.
    if (folder.empty() || root.empty()) return -1;
    if (folder == root) return open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The slash is part of the comparison, so with root "/var/cache" the folder "/var/cache/apt"
    // passes and "/var/cachet" does not.
    if (folder.compare(0, root.size() + 1, root + "/") != 0) return -1;
    // This handle is only the starting point for openat2. The root may itself be a mount point,
    // because the mount restriction applies to the steps after it.
    const int top = open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return -1;
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    // The path must be relative for RESOLVE_BENEATH: root "/var/cache" and folder
    // "/var/cache/apt/archives" give "apt/archives".
    long fd = syscall(SYS_openat2, top, folder.c_str() + root.size() + 1, &how, sizeof how);
    // ENOSYS means the kernel has no openat2. Any other error, such as EXDEV at a mount point,
    // stays a failure and must not reach this plain open.
    if (fd < 0 && errno == ENOSYS) fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(top);
    return static_cast<int>(fd);
}

// The names of the direct entries of `folder` (in or below the catalog folder `root`; "." and ".." left out), sorted;
// empty when it cannot be listed.
std::vector<std::string> sortedNames(const std::string& root, const std::string& folder) {
    std::vector<std::string> names;
    const int fd = openCatalogFolder(root, folder);
    if (fd < 0) return names;
    // From here the stream owns the descriptor and closes it. Only when fdopendir fails does it
    // still have to be closed by hand.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), [](DIR* d) { return closedir(d); });
    if (!dir) {
        close(fd);
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Matches the C callback of the measurement, with the limit as its context. A result of 1 makes
// the measurement give up with ECANCELED.
int deadlinePassed(void* context) { return static_cast<const CallLimit*>(context)->passed() ? 1 : 0; }

// False when the scan stopped at its limit.
bool scanFolder(const SystemCatalog& catalog, const std::string& root, const std::string& folder,
                const CallLimit& limit, std::vector<SystemItem>& items) {
    for (const auto& name : sortedNames(root, folder)) {
        if (limit.passed()) return false;
        if (!simdjson::validate_utf8(name.data(), name.size())) continue;
        const std::string path = folder + "/" + name;
        // Several catalog rules can share a folder, and a listed folder also holds names that no
        // rule covers, such as "archives" inside "apt", so each entry is judged by its full path.
        const auto category = catalog.category(path);
        if (!category) continue;
        struct stat st {};
        if (statWithinMount(path, st) != 0) continue; // gone, or the root of another mount
        corvand_measurement measured{};
        const int error = corvand_measure_fast_within_mount(path.c_str(), &deadlinePassed,
                                                            const_cast<CallLimit*>(&limit), &measured);
        // Must come before the next check, which would otherwise keep a half-measured item as if
        // it were a partial failure.
        if (error == ECANCELED) return false;
        // A failure that had already counted 4096 allocated bytes goes on to the next check; one
        // that counted nothing is dropped.
        if (error != 0 && measured.allocated <= 0) continue;
        if (measured.reclaimable <= 0) continue;
        // Device and inode come from the status taken before measuring. Sent back in a request,
        // they let remove() detect that another file has taken the path since.
        items.push_back({.path = path,
                         .category = *category,
                         .allocated = measured.allocated,
                         .reclaimable = measured.reclaimable,
                         .device = static_cast<uint64_t>(st.st_dev),
                         .inode = static_cast<uint64_t>(st.st_ino),
                         .modified = static_cast<double>(st.st_mtim.tv_sec)});
    }
    return true;
}

std::string reasonText(int error) {
    if (error == ESTALE) return "It changed or was replaced after it was reviewed.";
    if (error == EXDEV) return "It contains a mounted volume.";
    return std::generic_category().message(error);
}

} // namespace

// A default limit has the latest possible deadline, so the dropped `stopped` flag carries no
// information here.
std::vector<SystemItem> scan(const SystemCatalog& catalog) { return scan(catalog, CallLimit{}).items; }

SystemJunkScan scan(const SystemCatalog& catalog, const CallLimit& limit) {
    SystemJunkScan result;
    std::vector<std::pair<std::string, std::string>> folders; // each catalog folder to list, with its catalog root
    for (const auto& entry : catalog.rebuilt) {
        // Without this an empty cache folder would turn "apt" into "/apt", a folder outside the
        // catalog.
        if (catalog.caches.empty()) break;
        std::string folder = entry.folder.empty() ? catalog.caches : catalog.caches + "/" + entry.folder;
        // Two rules may name the same folder with different suffixes. Listing it twice would
        // report each of its items twice.
        if (std::find_if(folders.begin(), folders.end(), [&](const auto& f) { return f.second == folder; }) ==
            folders.end())
            folders.emplace_back(catalog.caches, std::move(folder));
    }
    // Root and folder are equal for these, so they are opened directly, without the mount
    // restriction.
    for (const auto& folder : catalog.logs) folders.emplace_back(folder, folder);
    folders.emplace_back(catalog.varLog, catalog.varLog);
    folders.emplace_back(catalog.deletedUsers, catalog.deletedUsers);
    for (const auto& [root, folder] : folders)
        if (!scanFolder(catalog, root, folder, limit, result.items)) {
            result.stopped = true;
            break;
        }
    return result;
}

std::vector<PrivilegedResult> remove(const std::vector<PrivilegedRequest>& requests, const SystemCatalog& catalog,
                                     const CallLimit& limit) {
    std::vector<PrivilegedResult> results;
    const size_t count = std::min(requests.size(), kMaximumRemovals);
    results.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const auto& request = requests[i];
        // The category comes first, so a path outside the catalog gets that reason even after the
        // limit has passed.
        if (!catalog.category(request.path)) {
            results.push_back({.path = request.path,
                               .status = PrivilegedResult::Status::refused,
                               .detail = "Not in the system cleanup catalog."});
            continue;
        }
        if (limit.passed()) {
            results.push_back({.path = request.path,
                               .status = PrivilegedResult::Status::refused,
                               .detail = "Not attempted: the helper's time limit for this request passed."});
            continue;
        }
        struct stat st {};
        // Only EXDEV ends here. Other errors, such as a path that is gone, go on to the removal,
        // whose own error becomes the detail.
        if (statWithinMount(request.path, st) != 0 && errno == EXDEV) {
            results.push_back(
                {.path = request.path, .status = PrivilegedResult::Status::refused, .detail = reasonText(EXDEV)});
            continue;
        }
        corvand_removal removal{};
        // No limit is passed in, so a removal that has begun runs to its end.
        const int error = corvand_remove_within_mount(request.path.c_str(), request.device, request.inode, &removal);
        PrivilegedResult result{.path = request.path, .bytes = removal.bytes_freed};
        if (error == 0) {
            result.status = PrivilegedResult::Status::removed;
        } else if (removal.files_removed <= 0 && removal.directories_removed <= 0) {
            // Nothing at all was removed (an empty folder taken away counts as a change, too).
            result.status = PrivilegedResult::Status::refused;
            result.detail = reasonText(error);
        } else {
            // If three files went before the error, the caller learns that the item is now
            // incomplete; had none gone, it would be refused and unchanged.
            result.status = PrivilegedResult::Status::failed;
            result.detail = "Partly removed: " + reasonText(error);
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace corvand::SystemJunk
