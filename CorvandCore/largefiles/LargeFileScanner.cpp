// The large-file scanner.
//
// The walk. Four workers share one stack of folders still to read under one mutex. A worker takes the newest folder
// (so the walk runs depth first and the stack stays small), lists it without the lock and sorts every entry at once
// from the metadata the listing already gives: a regular file below the minimum costs no further call. Only
// candidates get a second lstat and a measurement, and packages are measured as whole trees, never walked here. The
// worker then takes the lock once to push the subfolders, add its counts and items and, at most every 0.1 s across
// all workers, take a progress value that it hands on after unlocking. The walk ends when the stack is empty and no
// worker is reading, since only a reading worker can push; a cancelled control ends it early (a folder being read
// stops its listing, keeps what was read and still measures its candidate files, but measures no further packages).
//
// Mounts. A folder on another mount is neither entered nor listed: a mount point is recognised by its mount id (or,
// without one, its device), so a btrfs subvolume of the same mount is walked like any folder. Only the root itself is
// resolved, so a home folder that is a link to another file system is walked there; every path below it is built
// from the root as given, and nothing below it is followed.
//
// Order. Items are appended in the order their folders finished and, within a folder, files first, then packages;
// the final stable sort by reclaimable bytes keeps that order among equals.

#include "largefiles/LargeFileScanner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <filewalk/readdir.h>
#include <filewalk/thread.h>

#include "cleanup/ItemSize.h"
#include "cleanup/SafetyPolicy.h"
#include "common/Paths.h"
#include "common/StorageSum.h"

namespace corvand::LargeFileScanner {

const std::unordered_set<std::string_view> skippedExtensions = {"app", "photoslibrary", "framework", "plugin",
                                                                "appex"};
const std::unordered_set<std::string_view> managedFolders = {
    ".git", ".svn", ".hg", "node_modules", "Pods", ".build", "DerivedData", ".venv", "venv",
    "site-packages", "__pycache__", ".gradle", ".m2", ".cargo", ".rustup", ".npm", ".cache", ".ollama",
    ".docker", ".Trash", ".swiftpm", "Carthage", ".terraform", ".pnpm-store", ".yarn"};
const std::unordered_set<std::string_view> packageExtensions = {
    "fcpbundle", "logicx", "band", "imovielibrary", "tvlibrary", "musiclibrary", "aplibrary", "sparsebundle", "pages",
    "numbers", "key", "rtfd", "dtbase2", "lrlibrary", "lrdata", "xcarchive", "bundle"};
const std::vector<std::string> defaultExclusions = {".local/share/Trash", ".cache"};

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The extension of a folder name as a path extension: the text after the last ".", none when the name starts with
// its only dot or ends with one.
std::string lowerExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext(name.substr(dot + 1));
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

std::string childPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (folder != "/") path += '/';
    path += name;
    return path;
}

// Where the root lives, for telling other mounts apart.
struct RootPlace {
    uint64_t device = 0;
    std::optional<uint64_t> mount;
};

bool onOtherMount(const corvand_entry& entry, const RootPlace& root) {
    if ((entry.flags & CORVAND_ENTRY_MOUNT_ROOT) != 0) return true;
    if (root.mount && (entry.flags & CORVAND_ENTRY_MOUNT_ID) != 0) return entry.mount_id != *root.mount;
    return entry.device != root.device;
}

struct Walk {
    const ScanControl& control;
    const Progress& progress;
    RootPlace place;
    std::string rootPath;   // the root as given, standardised: child paths are built from it
    std::string openedRoot; // the resolved root, opened in its place
    std::unordered_set<std::string> excluded;
    // The Trash folders not to enter, by device and inode.
    std::vector<std::pair<uint64_t, uint64_t>> trashes;
    int64_t minimum = 0;
    Clock::time_point start;

    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> pending;
    int active = 0;
    int64_t folders = 0;
    int64_t files = 0;
    std::vector<LargeFile> results;
    std::vector<std::string> unreadable;
    int64_t foundBytes = 0;
    double lastReport = -1;

    std::optional<std::string> take() {
        std::unique_lock guard(lock);
        while (pending.empty() && active > 0 && !control.cancelled()) wake.wait(guard);
        if (!control.cancelled() && !pending.empty()) {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            ++active;
            return folder;
        }
        wake.notify_all();
        return std::nullopt;
    }
};

// The entries of one folder, sorted as they were read.
struct FolderRead {
    Walk* walk = nullptr;
    const std::string* folder = nullptr;
    std::vector<std::string> subfolders;
    std::vector<std::string> candidates;
    std::vector<std::string> packages;
    int64_t files = 0;
    int64_t entries = 0;
    bool overflow = false;
    bool stopped = false;
};

int sortEntry(const char* name, const corvand_entry* entry, int, void* context) {
    auto& read = *static_cast<FolderRead*>(context);
    if (++read.entries > kFolderEntryLimit) {
        read.overflow = true;
        return 0;
    }
    if ((read.entries & 255) == 0 && read.walk->control.cancelled()) {
        read.stopped = true;
        return 0;
    }
    if (!entry) return 1;
    const std::string_view entryName(name);
    if (S_ISDIR(entry->mode)) {
        if (onOtherMount(*entry, read.walk->place)) return 1;
        std::string path = childPath(*read.folder, entryName);
        if (read.walk->excluded.count(path)) return 1;
        if (entryName.starts_with(".Trash-")) return 1;
        for (const auto& [device, inode] : read.walk->trashes)
            if (entry->device == device && entry->inode == inode) return 1;
        const std::string ext = lowerExtension(entryName);
        if (skippedExtensions.count(ext)) return 1;
        if (managedFolders.count(entryName)) return 1;
        if (packageExtensions.count(ext))
            read.packages.push_back(std::move(path));
        else
            read.subfolders.push_back(std::move(path));
    } else if (S_ISREG(entry->mode)) {
        ++read.files;
        const int64_t allocated = entry->blocks > INT64_MAX / 512 ? INT64_MAX : entry->blocks * 512;
        if (allocated >= read.walk->minimum) read.candidates.push_back(childPath(*read.folder, entryName));
    }
    return 1;
}

std::optional<LargeFile> record(const std::string& path, const ItemSize& size, bool package) {
    struct stat s {};
    if (::lstat(path.c_str(), &s) != 0) return std::nullopt;
    LargeFile file;
    file.path = path;
    file.name = std::string(lastPathComponent(path));
    file.kind = package ? FileKind::document : classify(file.name, false, false);
    file.stamp = FileStamp::fromStat(s);
    file.allocated = size.allocated;
    file.reclaimable = size.reclaimable;
    file.modified = file.stamp.modified;
    file.lastOpened = lastOpenedFrom(s);
    file.isPackage = package;
    return file;
}

void readFolder(Walk& walk, const std::string& folder, const std::string& home) {
    FolderRead read;
    read.walk = &walk;
    read.folder = &folder;
    const std::string& opened = folder == walk.rootPath ? walk.openedRoot : folder;
    int error = corvand_read_directory(opened.c_str(), 1, sortEntry, &read);
    if (read.overflow) error = EOVERFLOW;

    std::vector<LargeFile> items;
    const ScanControl whole; // a file's measurement always completes
    for (const std::string& path : read.candidates) {
        if (auto file = record(path, measureReclaimable(path, whole), false)) {
            file->cloud = SafetyPolicy::cloudService(file->path, home);
            items.push_back(std::move(*file));
        }
    }
    for (const std::string& path : read.packages) {
        if (walk.control.cancelled()) break;
        const ItemSize size = measureReclaimable(path, walk.control);
        if (size.allocated < walk.minimum) continue;
        if (auto file = record(path, size, true)) {
            file->cloud = SafetyPolicy::cloudService(file->path, home);
            items.push_back(std::move(*file));
        }
    }
    std::string message;
    if (error != 0) message = "Couldn’t read " + folder + ": " + std::strerror(error);

    std::optional<LargeFileProgress> report;
    {
        std::lock_guard guard(walk.lock);
        for (auto& sub : read.subfolders) walk.pending.push_back(std::move(sub));
        ++walk.folders;
        walk.files += read.files;
        for (auto& item : items) {
            walk.foundBytes = saturatingAdd(walk.foundBytes, item.reclaimable);
            walk.results.push_back(std::move(item));
        }
        if (!message.empty() && walk.unreadable.size() < kMessageLimit) walk.unreadable.push_back(std::move(message));
        --walk.active;
        const double now = secondsSince(walk.start);
        if (walk.lastReport < 0 || now - walk.lastReport > 0.1) {
            report = LargeFileProgress{walk.folders, walk.files, static_cast<int64_t>(walk.results.size()),
                                       walk.foundBytes, folder};
            walk.lastReport = now;
        }
        walk.wake.notify_all();
    }
    if (report && walk.progress) walk.progress(*report);
}

} // namespace

std::optional<double> lastOpenedFrom(const struct stat& s) {
    const double accessed = stampTime(s.st_atim.tv_sec, s.st_atim.tv_nsec);
    const double modified = stampTime(s.st_mtim.tv_sec, s.st_mtim.tv_nsec);
    if (accessed > modified) return accessed;
    return std::nullopt;
}

LargeFileReport scan(const std::string& root, int64_t minimum, const std::optional<std::vector<std::string>>& excluding,
                     const ScanControl& control, const Progress& progress, int workers,
                     const std::string& homeFolder, const std::vector<std::string>& trashFolders) {
    const auto start = Clock::now();
    LargeFileReport report;
    report.root = normalizedPath(root);
    report.minimum = minimum;

    Walk walk{control, progress};
    walk.rootPath = report.root;
    walk.openedRoot = report.root;
    walk.minimum = minimum;
    walk.start = start;
    for (const std::string& name : excluding ? *excluding : defaultExclusions)
        walk.excluded.insert(childPath(report.root, name));
    for (const std::string& trash : trashFolders) {
        struct stat s {};
        if (::stat(trash.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
            walk.trashes.emplace_back(static_cast<uint64_t>(s.st_dev), static_cast<uint64_t>(s.st_ino));
    }

    struct stat rootStat {};
    if (::lstat(report.root.c_str(), &rootStat) != 0) {
        report.unreadable.push_back("Couldn’t open " + report.root);
        return report;
    }
    if (S_ISLNK(rootStat.st_mode)) {
        if (char* resolved = ::realpath(report.root.c_str(), nullptr)) {
            walk.openedRoot = resolved;
            std::free(resolved);
        }
    }
    corvand_entry rootEntry{};
    if (corvand_describe(AT_FDCWD, walk.openedRoot.c_str(), &rootEntry) == 0) {
        walk.place.device = rootEntry.device;
        if (rootEntry.flags & CORVAND_ENTRY_MOUNT_ID) walk.place.mount = rootEntry.mount_id;
    } else {
        walk.place.device = rootStat.st_dev;
    }

    walk.pending.push_back(report.root);
    const std::string home = homeFolder.empty() ? std::string() : normalizedPath(homeFolder);
    {
        const auto work = [&walk, &home] {
            while (auto folder = walk.take()) readFolder(walk, *folder, home);
        };
        const std::vector<Thread> pool = startThreads(static_cast<size_t>(std::max(1, workers)), work);
        if (pool.empty()) work(); // no thread could start: the walk runs here
    }

    std::stable_sort(walk.results.begin(), walk.results.end(),
                     [](const LargeFile& a, const LargeFile& b) { return a.reclaimable > b.reclaimable; });
    report.files = std::move(walk.results);
    report.duration = secondsSince(start);
    report.folders = walk.folders;
    report.examined = walk.files;
    report.unreadable = std::move(walk.unreadable);
    report.cancelled = control.cancelled();
    return report;
}

} // namespace corvand::LargeFileScanner

namespace corvand {

LargeFileReport LargeFileReport::removing(const RemovedPaths& removed) const {
    if (removed.isEmpty()) return *this;
    LargeFileReport kept = *this;
    std::erase_if(kept.files, [&](const LargeFile& file) { return removed.covers(file.path); });
    return kept;
}

} // namespace corvand
