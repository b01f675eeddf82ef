#include "catalog/SystemJunk.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>

#include <dirent.h>
#include <sys/stat.h>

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

void scanFolder(const SystemCatalog& catalog, const std::string& folder, std::vector<SystemItem>& items) {
    for (const auto& name : sortedNames(folder)) {
        if (!simdjson::validate_utf8(name.data(), name.size())) continue;
        const std::string path = folder + "/" + name;
        const auto category = catalog.category(path);
        if (!category) continue;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        corvand_measurement measured{};
        const int error = corvand_measure_fast(path.c_str(), nullptr, nullptr, &measured);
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
}

std::string reasonText(int error) {
    if (error == ESTALE) return "It changed or was replaced after it was reviewed.";
    if (error == EXDEV) return "It contains a mounted volume.";
    return std::generic_category().message(error);
}

} // namespace

std::vector<SystemItem> scan(const SystemCatalog& catalog) {
    std::vector<SystemItem> items;
    std::vector<std::string> cacheFolders;
    for (const auto& entry : catalog.rebuilt) {
        if (catalog.caches.empty()) break;
        std::string folder = entry.folder.empty() ? catalog.caches : catalog.caches + "/" + entry.folder;
        if (std::find(cacheFolders.begin(), cacheFolders.end(), folder) == cacheFolders.end())
            cacheFolders.push_back(std::move(folder));
    }
    for (const auto& folder : cacheFolders) scanFolder(catalog, folder, items);
    for (const auto& folder : catalog.logs) scanFolder(catalog, folder, items);
    scanFolder(catalog, catalog.varLog, items);
    scanFolder(catalog, catalog.deletedUsers, items);
    return items;
}

std::vector<PrivilegedResult> remove(const std::vector<PrivilegedRequest>& requests, const SystemCatalog& catalog) {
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
