// The junk scan: list, then measure.
//
// Listing reads one level of each place in a fixed order (app caches, container caches, logs, developer caches,
// installers, Trash, old downloads) and keeps a candidate per entry, without reading any entry's properties; that
// order decides ties when a group is sorted. Every folder is opened without following a link and listed through its
// descriptor, so a place swapped for a link between the check and the listing is not followed. A place that does not
// exist adds nothing; one that cannot be read adds "Couldn’t read ~/<place>" (at most 50 texts).
//
// Measuring hands candidate indexes out from a shared counter to two workers; each measures its candidate as a whole
// with the filewalk measurement (hard links counted once, and only when every link lies inside the item), so the
// bytes of an item are what deleting it frees. An item that measures 0 reclaimable bytes is not listed. Results go to
// a slot per candidate, so the report keeps the listing order whatever order the workers finish in. Progress is
// reported outside the lock and may arrive out of order; the checked count under the lock only grows.

#include "junk/JunkScanner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "cleanup/ItemSize.h"
#include "cleanup/RemovalEngine.h"
#include "common/UserDirs.h"
#include "common/Format.h"
#include "common/MountMap.h"
#include "common/OwnFolders.h"
#include "common/Paths.h"
#include "common/PlaceTable.h"
#include "common/StorageError.h"
#include "common/Text.h"
#include "junk/JunkLocations.h"

namespace corvand::JunkScanner {

namespace {

constexpr size_t kSkippedLimit = 50;
constexpr double kOldDownloadAge = 7'776'000; // 90 days
constexpr int64_t kSmallItem = 10'000'000;
constexpr int64_t kSmallShared = 1'000'000;

struct Candidate {
    std::string path;
    const JunkCategory* category = nullptr;
    std::optional<std::string> owner;
    bool inUse = false;
    std::optional<bool> select;
    std::optional<std::string> note;
};

std::string extensionOf(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? std::string() : asciiLowered(name.substr(dot + 1));
}

double uptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int64_t saturatingAdd(int64_t a, int64_t b) noexcept {
    int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

// Names of the entries of an open folder (consumed), in file-system order, "." and ".." left out.
std::vector<std::string> entriesOf(int fd) {
    std::vector<std::string> names;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

struct Lister {
    const CleanupContext& context;
    const ScanOptions& options;
    const ScanControl& control;
    const HeldFiles& held;
    std::vector<std::string> skipped;
    std::vector<std::string> notes; // mounts passed over, not answering
    std::vector<Candidate> candidates;
    PlaceTable places; // the context's: caches, state and data below the XDG folders wherever they are
    // The home, the user's own folders and every folder above one of them, by device and inode: none is ever a
    // candidate, whatever spelling (a link, a bind mount) a place reaches it by.
    OwnFolders ownFolders;
    MountMap mounts = MountMap::current();

    void findOwnFolders() {
        std::vector<std::string> more = context.userFolders;
        more.push_back(context.home);
        ownFolders = OwnFolders::of(places, more, mounts);
    }

    // True when `path` is the home, one of the user's own folders or a folder above one, or a base folder of the
    // session or one holding it: never junk.
    bool holdsOwnFolder(const std::string& path) const {
        const std::string p = normalizedPath(path);
        if (places.holdsUserFolder(p) || places.isOrHoldsBaseFolder(p))
            return true;
        for (const std::string& folder : context.userFolders)
            if (coversPath(p, normalizedPath(folder)))
                return true;
        return ownFolders.contains(p);
    }

    std::string displayed(const std::string& path) const {
        const std::string& home = context.home;
        if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/')
            return "~/" + path.substr(home.size() + 1);
        return path;
    }

    // The entries of the folder at `path`; a missing folder gives nothing quietly, any other failure is recorded. A
    // folder on a mount that does not answer (a cache or state home on a share) is passed over with one note.
    // A share that answered a moment ago may stop now, so the listing is bounded there, every time.
    std::vector<std::string> children(const std::string& path, bool record = true) {
        struct Listing {
            int error = 0;
            std::vector<std::string> names;
        };
        const auto listing = mounts.withinHolderOf(path, [path] {
            Listing listed;
            const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0)
                listed.error = errno;
            else
                listed.names = entriesOf(fd);
            return listed;
        });
        if (!listing) {
            if (const MountInfo* silent = mounts.holderOf(path))
                MountMap::notePassedOver(notes, "Caches and logs", *silent);
            return {};
        }
        if (listing->error) {
            if (listing->error != ENOENT && record && skipped.size() < kSkippedLimit)
                skipped.push_back("Couldn’t read " + displayed(path));
            return {};
        }
        return listing->names;
    }

    std::string at(std::string_view relative) const { return childPath(context.home, relative); }

    // In use and owner name for a folder name that may be an application identifier.
    std::pair<bool, std::optional<std::string>> owner(const std::string& name) const {
        const std::string lower = asciiLowered(name);
        bool inUse = false;
        for (const auto& r : options.running)
            if (!r.empty() && (lower == r || lower.starts_with(r + ".")))
                inUse = true;
        if (auto exact = options.appNames.find(name); exact != options.appNames.end())
            return {inUse, exact->second};
        const std::string* best = nullptr;
        size_t bestLength = 0;
        for (const auto& [key, value] : options.appNames) {
            const std::string k = asciiLowered(key);
            if ((lower == k || lower.starts_with(k + ".")) && (!best || key.size() > bestLength)) {
                best = &value;
                bestLength = key.size();
            }
        }
        return {inUse, best ? std::optional<std::string>(*best) : std::nullopt};
    }

    void add(std::string path, const char* categoryId, std::optional<std::string> ownerName = std::nullopt,
             bool inUse = false, std::optional<bool> select = std::nullopt,
             std::optional<std::string> note = std::nullopt) {
        // The user's own folders are never junk, whatever the table of places says.
        if (holdsOwnFolder(path))
            return;
        // Vellumin's own folders are never junk, whatever place they turn up in.
        if (!context.supportFolder.empty()) {
            const std::string support = cleanupComparisonPath(context.supportFolder);
            const std::string p = cleanupComparisonPath(path);
            if (coversPath(support, p) || coversPath(p, support))
                return;
        }
        if (canBeInUse(categoryId) && held.holdsAtOrBelow(path))
            inUse = true;
        candidates.push_back(
            {std::move(path), category(categoryId), std::move(ownerName), inUse, select, std::move(note)});
    }

    void appCaches() {
        if (!places.cacheHomeCleaned)
            return; // neither the folder named nor the default holds only caches
        const std::string folder = places.cacheHome;
        for (const auto& name : children(folder)) {
            if (control.cancelled())
                return;
            const std::string path = folder + "/" + name;
            const std::string p = cleanupComparisonPath(path);
            if (name.front() == '.' || protectedCacheNames().count(asciiLowered(name)) || isOwnCacheName(name) ||
                isDeveloperItem(p, places) || holdsDeveloperItems(p, places))
                continue;
            auto [inUse, ownerName] = owner(name);
            add(path, "user-caches", ownerName, inUse);
        }
    }

    void containerCaches() {
        if (!options.includeContainers)
            return;
        const std::string folder = at(".var/app");
        for (const auto& name : children(folder)) {
            if (control.cancelled())
                return;
            if (isOwnCacheName(name))
                continue;
            const std::string cache = folder + "/" + name + "/cache";
            struct stat s {};
            if (::lstat(cache.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
                continue;
            auto [inUse, ownerName] = owner(name);
            add(cache, "user-caches", ownerName ? ownerName : std::optional<std::string>(name), inUse);
        }
    }

    void logs() {
        const std::string state = places.stateHome;
        for (const auto& name : places.stateHomeCleaned ? children(state) : std::vector<std::string>{}) {
            if (control.cancelled())
                return;
            if (name.front() == '.' || isOwnCacheName(name))
                continue;
            struct stat s {};
            const std::string folder = state + "/" + name;
            if (::lstat(folder.c_str(), &s) != 0 || !S_ISDIR(s.st_mode))
                continue;
            // Only what is plainly a log: a folder or file named "log" or "logs" (Neovim writes its log as a file
            // "log"), or a regular "*.log" file. Other state (saved logins, histories, sessions) stays, whatever its
            // name begins with.
            for (const auto& log : children(folder)) {
                const std::string path = folder + "/" + log;
                struct stat entry {};
                if (::lstat(path.c_str(), &entry) != 0)
                    continue;
                const bool logFolder =
                    (S_ISDIR(entry.st_mode) || S_ISREG(entry.st_mode)) && (log == "log" || log == "logs");
                const bool logFile = S_ISREG(entry.st_mode) && log.size() > 4 && log.ends_with(".log");
                if (logFolder || logFile)
                    add(path, "user-logs", owner(name).second);
            }
        }
        struct stat s {};
        if (const std::string old = at(".xsession-errors.old"); ::lstat(old.c_str(), &s) == 0)
            add(old, "user-logs");
        const std::string xorg = xorgLogFolder(places, &mounts);
        for (const auto& name : xorg.empty() ? std::vector<std::string>{} : children(xorg))
            if (name.size() > 8 && name.substr(name.size() - 8) == ".log.old")
                add(xorg + "/" + name, "user-logs", std::string("Xorg"));
    }

    // The paths that a location names, below the XDG folder it lies in (PlaceTable::locate) or the home folder: a "*"
    // component stands for each folder there.
    std::vector<std::pair<std::string, std::string>> expanded(std::string_view location) {
        std::string from = context.home;
        if ((location.starts_with(".cache/") && !places.cacheHomeCleaned) ||
            (location.starts_with(".local/state/") && !places.stateHomeCleaned))
            return {};
        for (std::string_view base : {".cache/", ".local/share/", ".local/state/", ".config/"})
            if (location.starts_with(base)) {
                from = places.locate(base.substr(0, base.size() - 1));
                location.remove_prefix(base.size());
                break;
            }
        std::vector<std::pair<std::string, std::string>> found{{from, {}}}; // path, the name "*" matched
        size_t start = 0;
        while (start < location.size() && !found.empty()) {
            size_t end = location.find('/', start);
            if (end == std::string_view::npos)
                end = location.size();
            const std::string_view piece = location.substr(start, end - start);
            start = end + 1;
            std::vector<std::pair<std::string, std::string>> next;
            for (const auto& [path, matched] : found) {
                if (piece != "*") {
                    next.emplace_back(path + "/" + std::string(piece), matched);
                    continue;
                }
                for (const auto& name : children(path, false)) {
                    struct stat s {};
                    const std::string child = path + "/" + name;
                    if (::lstat(child.c_str(), &s) == 0 && S_ISDIR(s.st_mode))
                        next.emplace_back(child, name);
                }
            }
            found = std::move(next);
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    void developerCaches() {
        for (auto location : developerLocations()) {
            if (control.cancelled())
                return;
            for (const auto& [path, matched] : expanded(location)) {
                struct stat s {};
                if (::lstat(path.c_str(), &s) != 0)
                    continue;
                // A part of a tool's folder is named after what it belongs to: the IDE, or the tool.
                std::string ownerName(lastPathComponent(path));
                if (!matched.empty())
                    ownerName = matched;
                else if (location.starts_with(".cache/") && location.find('/', 7) != std::string_view::npos)
                    ownerName = std::string(location.substr(7, location.find('/', 7) - 7));
                add(path, "developer", ownerName);
            }
        }
    }

    std::string downloads() const {
        for (const auto& dir : readUserDirs(places))
            if (dir.key == "XDG_DOWNLOAD_DIR")
                return dir.path;
        return at("Downloads");
    }

    void installers(const std::string& folder) {
        for (const auto& name : children(folder)) {
            if (control.cancelled())
                return;
            if (installerExtensions().count(extensionOf(name)))
                add(folder + "/" + name, "installers");
        }
    }

    // Lists the "files" folder of one Trash through descriptors opened without following links; a per-mount Trash
    // must be a real folder owned by the user.
    void trashEntries(const std::string& folder, std::optional<std::string> ownerName, bool perMount) {
        const int trash = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (trash < 0)
            return;
        struct stat s {};
        if (perMount && (::fstat(trash, &s) != 0 || s.st_uid != context.uid)) {
            ::close(trash);
            return;
        }
        const int files = ::openat(trash, "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(trash);
        if (files < 0)
            return;
        for (const auto& name : entriesOf(files))
            if (!control.cancelled() && name != ".DS_Store")
                add(folder + "/files/" + name, "trash", ownerName);
    }

    void trash() {
        const auto folders = trashFolders(context, &notes);
        for (size_t i = 0; i < folders.size(); ++i) {
            if (control.cancelled())
                return;
            if (i == 0) {
                trashEntries(folders[0], std::nullopt, false);
                continue;
            }
            const std::string_view folder = folders[i];
            std::string_view top = parentPath(folder);
            if (!lastPathComponent(folder).starts_with(".Trash-"))
                top = parentPath(top);
            const std::string_view volume = top == "/" ? std::string_view("/") : lastPathComponent(top);
            trashEntries(folders[i], "on " + std::string(volume), true);
        }
    }

    void oldDownloads(const std::string& folder) {
        const double now = options.now > 0 ? options.now : static_cast<double>(std::time(nullptr));
        const double cutOff = now - kOldDownloadAge;
        const std::vector<std::string> names = children(folder);
        if (names.empty())
            return;
        const RecentUses recent = options.recent.empty() ? readRecentUses(context.placeTable().dataHome) : options.recent;
        for (const auto& name : names) {
            if (control.cancelled())
                return;
            if (name.front() == '.' || installerExtensions().count(extensionOf(name)))
                continue;
            const std::string path = folder + "/" + name;
            const auto usage = downloadUsage(path, recent);
            if (!usage || usage->lastUsed >= cutOff)
                continue;
            add(path, "old-downloads", usage->source, false, std::nullopt, "Last used " + shortDate(usage->lastUsed));
        }
    }
};

std::optional<JunkItem> measured(const Candidate& candidate, const ScanControl& control, const FileStamp& stamp) {
    const ItemSize size = measureReclaimable(candidate.path, control);
    if (size.reclaimable < 1)
        return std::nullopt;
    std::optional<std::string> note = candidate.note;
    const int64_t shared = size.allocated - size.reclaimable;
    const bool remark = size.allocated < kSmallItem ? shared > kSmallShared : shared > size.allocated / 10;
    if (remark) {
        const std::string text = formatBytes(shared) + " shared with other files";
        note = note ? *note + " · " + text : text;
    }
    JunkItem item;
    item.path = candidate.path;
    item.name = std::string(lastPathComponent(candidate.path));
    item.bytes = size.reclaimable;
    item.stamp = stamp;
    item.allocated = size.allocated;
    item.category = candidate.category->id;
    item.owner = candidate.owner;
    item.inUse = candidate.inUse;
    item.selectedByDefault = candidate.select.value_or(candidate.category->selectedByDefault) && !candidate.inUse;
    item.note = std::move(note);
    return item;
}

} // namespace

std::string shortDate(double secondsSince1970) {
    const time_t t = static_cast<time_t>(secondsSince1970);
    struct tm local {};
    ::localtime_r(&t, &local);
    char month[16];
    const size_t length = std::strftime(month, sizeof month, "%b", &local);
    return std::string(month, length) + " " + std::to_string(local.tm_mday) + ", " + std::to_string(local.tm_year + 1900);
}

JunkReport scan(const CleanupContext& context, const ScanOptions& options, const ScanControl& control,
                const std::function<void(const JunkProgress&)>& progress) {
    const double started = uptime();
    const HeldFiles held =
        options.processes ? HeldFiles::read(*options.processes, context.uid) : HeldFiles::read(ProcProcessTable(), context.uid);
    Lister lister{context, options, control, held, {}, {}, {}, context.placeTable(), {}};
    lister.findOwnFolders();
    lister.appCaches();
    lister.containerCaches();
    lister.logs();
    lister.developerCaches();
    // The Downloads folder may be on a share (a NAS): when that share does not answer it is passed over, said once.
    const std::string downloads = lister.downloads();
    const MountMap mounts = MountMap::current();
    const MountInfo* silent = mounts.resolve(downloads).silent;
    if (silent)
        lister.notes.push_back(MountMap::passedOverText("Downloads", *silent));
    else
        lister.installers(downloads);
    lister.trash();
    if (!silent)
        lister.oldDownloads(downloads);
    if (control.cancelled())
        lister.candidates.clear();

    const std::vector<Candidate>& candidates = lister.candidates;
    const int total = static_cast<int>(candidates.size());
    if (progress)
        progress({0, total, 0, "Listing locations"});

    std::vector<std::optional<JunkItem>> slots(candidates.size());
    std::mutex counterLock, resultsLock;
    size_t next = 0;
    int checked = 0;
    int64_t found = 0;
    auto worker = [&] {
        for (;;) {
            if (control.cancelled())
                return;
            size_t index = 0;
            {
                std::lock_guard lock(counterLock);
                if (next >= candidates.size())
                    return;
                index = next++;
            }
            const Candidate& candidate = candidates[index];
            struct stat s {};
            if (::lstat(candidate.path.c_str(), &s) != 0)
                continue;
            auto item = measured(candidate, control, FileStamp::fromStat(s));
            JunkProgress report{0, total, 0, candidate.owner.value_or(std::string(lastPathComponent(candidate.path)))};
            {
                std::lock_guard lock(resultsLock);
                report.checked = ++checked;
                if (item)
                    found = saturatingAdd(found, item->bytes);
                report.found = found;
            }
            if (progress)
                progress(report);
            if (item) {
                std::lock_guard lock(resultsLock);
                slots[index] = std::move(item);
            }
        }
    };
    const int workers = candidates.size() <= 1 ? 1 : std::max(1, options.workers);
    // Fewer helpers when some cannot start: the items are shared out by one counter, so those that started (and this
    // thread) do all.
    std::vector<Thread> threads = startThreads(static_cast<size_t>(workers - 1), worker);
    worker();
    for (auto& thread : threads)
        thread.join();

    std::vector<JunkItem> items;
    for (auto& slot : slots)
        if (slot)
            items.push_back(std::move(*slot));
    JunkReport report = JunkReport{}.merging(items);
    report.date = static_cast<double>(std::time(nullptr));
    report.duration = uptime() - started;
    report.skipped = std::move(lister.skipped);
    report.notes = std::move(lister.notes);
    return report;
}

JunkPreflight preflight(const std::vector<JunkItem>& selection, const std::unordered_set<std::string>& running,
                        const HeldFiles& held) {
    JunkPreflight result;
    for (const auto& item : selection) {
        const JunkCategory* row = category(item.category);
        if (row && row->removal == JunkRemoval::system) {
            result.ready.push_back(item);
            continue;
        }
        if (!FileStamp::read(item.path)) {
            result.gone.push_back(item);
            continue;
        }
        if (row && row->removal == JunkRemoval::reviewOnly) {
            result.changed.push_back(item); // shown only: never reaches the Trash or a delete
            continue;
        }
        if (!item.inUse && isInUse(item, running, held)) {
            result.inUse.push_back(item);
            continue;
        }
        try {
            RemovalTarget checked = target(item).reviewingContents();
            result.targets.push_back(std::move(checked));
            result.ready.push_back(item);
        } catch (const StorageError&) {
            (FileStamp::read(item.path) ? result.changed : result.gone).push_back(item);
        }
    }
    return result;
}

std::optional<JunkItem> refreshed(const JunkItem& item, const std::unordered_set<std::string>& running,
                                  const HeldFiles& held, const ScanControl& control) {
    const JunkCategory* row = category(item.category);
    if (row && row->removal == JunkRemoval::system)
        return item;
    const auto stamp = FileStamp::read(item.path);
    if (!stamp)
        return std::nullopt;
    const ItemSize size = measureReclaimable(item.path, control);
    if (size.reclaimable <= 0 || control.cancelled())
        return std::nullopt;
    JunkItem fresh = item;
    fresh.bytes = size.reclaimable;
    fresh.allocated = size.allocated;
    fresh.stamp = *stamp;
    fresh.inUse = item.inUse || isInUse(item, running, held);
    return fresh;
}

void remove(const JunkItem& item, const CleanupContext& context) {
    const RemovalTarget removal = target(item);
    const JunkCategory* row = category(item.category);
    if (removal.method == RemovalMethod::trash || (row && row->removal != JunkRemoval::remove))
        throw StorageError::invalid(item.name + " must be moved to the Trash instead.");
    CleanupContext withRule = context;
    installJunkRule(withRule);
    const RemovalResult result = RemovalEngine::remove(removal, withRule);
    if (!result.succeeded())
        throw StorageError::changed(result.text);
}

int64_t measureItem(const std::string& path, const ScanControl& control) {
    return measureReclaimable(path, control).reclaimable;
}

} // namespace corvand::JunkScanner
