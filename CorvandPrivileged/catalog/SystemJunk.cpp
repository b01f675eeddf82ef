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

// The names of the direct entries of `folder` ("." and ".." left out), sorted; empty when it cannot be listed.
std::vector<std::string> sortedNames(const std::string& folder) {
    std::vector<std::string> names;
    if (folder.empty()) return names;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), [](DIR* d) { return closedir(d); });
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The status of `path` without following a link, taken only when its last step stays on its folder's mount: the
// resolution refuses to cross into another mount (EXDEV) before that mount's file system is asked anything, so the
// root of a hung network or FUSE mount is recognised without touching it. -1 with errno on failure; a kernel without
// openat2 falls back to lstat.
int statWithinMount(const std::string& path, struct stat& st) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    const int folder = open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return -1;
    open_how how{};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_XDEV | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = syscall(SYS_openat2, folder, path.c_str() + slash + 1, &how, sizeof how);
    int r = -1;
    if (fd >= 0) {
        r = fstat(static_cast<int>(fd), &st);
        close(static_cast<int>(fd));
    } else if (errno == ENOSYS) {
        r = fstatat(folder, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW);
    }
    const int error = errno;
    close(folder);
    errno = error;
    return r;
}

int deadlinePassed(void* context) { return static_cast<const CallLimit*>(context)->passed() ? 1 : 0; }

// False when the scan stopped at its limit.
bool scanFolder(const SystemCatalog& catalog, const std::string& folder, const CallLimit& limit,
                std::vector<SystemItem>& items) {
    for (const auto& name : sortedNames(folder)) {
        if (limit.passed()) return false;
        if (!simdjson::validate_utf8(name.data(), name.size())) continue;
        const std::string path = folder + "/" + name;
        const auto category = catalog.category(path);
        if (!category) continue;
        struct stat st {};
        if (statWithinMount(path, st) != 0) continue; // gone, or the root of another mount
        corvand_measurement measured{};
        const int error = corvand_measure_fast(path.c_str(), &deadlinePassed,
                                               const_cast<CallLimit*>(&limit), &measured);
        if (error == ECANCELED) return false;
        if (error != 0 && measured.allocated <= 0) continue;
        if (measured.reclaimable <= 0) continue;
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

std::vector<SystemItem> scan(const SystemCatalog& catalog) { return scan(catalog, CallLimit{}).items; }

SystemJunkScan scan(const SystemCatalog& catalog, const CallLimit& limit) {
    SystemJunkScan result;
    std::vector<std::string> cacheFolders;
    for (const auto& entry : catalog.rebuilt) {
        if (catalog.caches.empty()) break;
        std::string folder = entry.folder.empty() ? catalog.caches : catalog.caches + "/" + entry.folder;
        if (std::find(cacheFolders.begin(), cacheFolders.end(), folder) == cacheFolders.end())
            cacheFolders.push_back(std::move(folder));
    }
    std::vector<std::string> folders = std::move(cacheFolders);
    folders.insert(folders.end(), catalog.logs.begin(), catalog.logs.end());
    folders.push_back(catalog.varLog);
    folders.push_back(catalog.deletedUsers);
    for (const auto& folder : folders)
        if (!scanFolder(catalog, folder, limit, result.items)) {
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
        if (statWithinMount(request.path, st) != 0 && errno == EXDEV) {
            results.push_back(
                {.path = request.path, .status = PrivilegedResult::Status::refused, .detail = reasonText(EXDEV)});
            continue;
        }
        corvand_removal removal{};
        const int error = corvand_remove(request.path.c_str(), request.device, request.inode, &removal);
        PrivilegedResult result{.path = request.path, .bytes = removal.bytes_freed};
        if (error == 0) {
            result.status = PrivilegedResult::Status::removed;
        } else if (removal.files_removed <= 0 && removal.directories_removed <= 0) {
            // Nothing at all was removed (an empty folder taken away counts as a change, too).
            result.status = PrivilegedResult::Status::refused;
            result.detail = reasonText(error);
        } else {
            result.status = PrivilegedResult::Status::failed;
            result.detail = "Partly removed: " + reasonText(error);
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace corvand::SystemJunk
