#include "photos/SimilarImageFinder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filewalk/thread.h>

#include "common/FileStamp.h"
#include "common/MountMap.h"
#include "common/Format.h"
#include "common/Paths.h"
#include "photos/FeaturePrint.h"
#include "photos/PhotoDecoder.h"

namespace corvand::SimilarImageFinder {

namespace {

constexpr int kMaxDepth = 256;

double uptime() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string lowerExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

// A folder the walk has open, shared with the bounded calls that list it: a call given up on keeps it open until it
// returns.
struct OpenFolder {
    DIR* dir = nullptr;
    OpenFolder() = default;
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() {
        if (dir)
            ::closedir(dir);
    }
};
using FolderPtr = std::shared_ptr<OpenFolder>;

// How many entries one bounded call lists: a large folder on a slow share is listed in many calls that each answer,
// never taken for a share that stopped.
constexpr size_t kListStep = 256;

struct Entry {
    std::string name;
    bool crossing = false; // a mount point: nothing was asked of it
    struct stat info {};
};
struct Listed {
    std::vector<Entry> entries;
    bool ended = false; // the folder has no more entries
};

struct Walk {
    int64_t minimumBytes;
    const ScanControl& control;
    const std::unordered_set<std::string>& wanted;
    const MountMap& mounts;
    SearchSite* site = nullptr;
    std::vector<std::string>* passedOver = nullptr;
    std::set<std::pair<uint64_t, uint64_t>> seen; // device, inode of every file collected
    std::vector<std::string> files;
    // The names of the mount points in each folder (a share mounted inside Pictures), by the folder's path: such an
    // entry is not looked at while its folder is listed, since that would ask the mount below it.
    std::unordered_map<std::string, std::shared_ptr<std::unordered_set<std::string>>> crossings;

    void passOver(const MountInfo& mount) {
        if (passedOver)
            MountMap::notePassedOver(*passedOver, "Photos", mount);
    }

    // Calls `call` into the mount holding `path`, bounded where that mount may stop answering; nothing (and the mount
    // said) when it does not answer.
    template <class F>
    auto into(const std::string& path, F call) -> std::optional<std::invoke_result_t<F>> {
        if (site)
            site->at(path);
        const MountInfo* holder = mounts.holderOf(path);
        if (!holder)
            return call();
        auto answer = mounts.within(*holder, std::move(call));
        if (!answer)
            passOver(*holder);
        return answer;
    }

    // The folder at `path`, opened as the entry `name` of `parent` (a link is not followed), or as `path` itself
    // when there is no parent. Null when it can't be opened or its mount does not answer.
    FolderPtr open(const FolderPtr& parent, const std::string& name, const std::string& path) {
        auto opened = into(path, [parent, name, path]() -> FolderPtr {
            const int fd = parent ? ::openat(::dirfd(parent->dir), name.c_str(),
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                  : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0)
                return nullptr;
            auto folder = std::make_shared<OpenFolder>();
            folder->dir = ::fdopendir(fd);
            if (!folder->dir) {
                ::close(fd);
                return nullptr;
            }
            return folder;
        });
        return opened ? *opened : nullptr;
    }

    // Walks the open folder `dir` whose path is `path`. False once the control is cancelled. A mount that stops
    // answering while its folder is listed ends that folder, said once; the walk goes on with the next.
    bool folder(const FolderPtr& dir, const std::string& path, int depth) {
        std::shared_ptr<const std::unordered_set<std::string>> mountNames;
        if (const auto found = crossings.find(path); found != crossings.end())
            mountNames = found->second;
        for (;;) {
            if (control.cancelled())
                return false;
            const auto listed = into(path, [dir, mountNames] {
                Listed part;
                while (part.entries.size() < kListStep) {
                    errno = 0;
                    const dirent* entry = ::readdir(dir->dir);
                    if (!entry) {
                        part.ended = true;
                        break;
                    }
                    const std::string_view name(entry->d_name);
                    if (name.front() == '.')
                        continue; // ".", "..", hidden, and everything inside a hidden folder
                    Entry found{std::string(name)};
                    if (mountNames && mountNames->contains(found.name))
                        found.crossing = true;
                    else if (::fstatat(::dirfd(dir->dir), entry->d_name, &found.info, AT_SYMLINK_NOFOLLOW) != 0)
                        continue;
                    part.entries.push_back(std::move(found));
                }
                return part;
            });
            if (!listed)
                return true;
            for (const Entry& entry : listed->entries) {
                if (control.cancelled())
                    return false;
                const std::string child = path == "/" ? "/" + entry.name : path + "/" + entry.name;
                if (entry.crossing || S_ISDIR(entry.info.st_mode)) {
                    if (depth >= kMaxDepth)
                        continue;
                    // The walk asks the map before it crosses onto another mount.
                    if (entry.crossing)
                        if (const MountInfo* below = mounts.holderOf(child); below && !mounts.answers(*below)) {
                            passOver(*below);
                            continue;
                        }
                    if (const FolderPtr sub = open(dir, entry.name, child); sub && !folder(sub, child, depth + 1))
                        return false;
                    continue;
                }
                const struct stat& info = entry.info;
                if (!S_ISREG(info.st_mode) || info.st_size < minimumBytes ||
                    !wanted.contains(lowerExtension(entry.name)))
                    continue;
                if (seen.emplace(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)).second)
                    files.push_back(child);
            }
            if (listed->ended)
                return true;
        }
    }
};

std::vector<std::string> collectWith(const std::vector<std::string>& folders, int64_t minimumBytes,
                                     const ScanControl& control, const MountMap& mounts,
                                     std::vector<std::string>* passedOver, SearchSite* site) {
    const std::unordered_set<std::string> wanted(extensions().begin(), extensions().end());
    Walk walk{minimumBytes, control, wanted, mounts, site, passedOver, {}, {}, {}};
    for (const MountInfo& mount : mounts.table().mounts()) {
        if (mount.mountPoint == "/")
            continue;
        auto& names = walk.crossings[std::string(parentPath(mount.mountPoint))];
        if (!names)
            names = std::make_shared<std::unordered_set<std::string>>();
        names->insert(std::string(lastPathComponent(mount.mountPoint)));
    }
    std::unordered_set<std::string> walked;
    for (const std::string& folder : folders) {
        if (control.cancelled())
            break;
        // Each folder is followed through the map of mounts: a folder on a share that does not answer (Pictures on a
        // NAS, or linked onto one) is passed over and said, never waited for.
        const MountMap::Resolved reached = mounts.resolve(folder);
        if (reached.silent) {
            walk.passOver(*reached.silent);
            continue;
        }
        if (!walked.insert(reached.path).second)
            continue;
        if (const FolderPtr dir = walk.open(nullptr, {}, reached.path))
            walk.folder(dir, reached.path, 0);
    }
    return std::move(walk.files);
}

// analyze, each look at the file made through `steps`.
std::optional<Analysed> analyzeWith(const std::string& path, std::string* error, const PhotoDecoder::Steps& steps) {
    PhotoDecoder::Request request;
    request.maxSide = kThumbnailSide;
    request.minSide = kMinimumSide;
    // The print averages the picture into a small grid; a JPEG decoded at an eighth of its size (each pixel the mean
    // of an 8 × 8 block) still gives every grid cell a few pixels, and skips most of the decoding and resizing.
    request.minDetail = FeaturePrint::kAnalysisDetail;
    request.captureDate = true;
    FileStamp stamp;
    const PhotoDecoder::Decoded decoded = PhotoDecoder::decodeFile(path, request, &stamp, steps);
    if (!decoded.ok()) {
        if (error)
            *error = decoded.error;
        return std::nullopt;
    }
    std::vector<float> print = FeaturePrint::compute(decoded.picture);
    if (print.empty()) {
        if (error)
            *error = "no feature print";
        return std::nullopt;
    }
    SimilarPhoto photo;
    photo.path = path;
    const size_t slash = path.rfind('/');
    photo.name = slash == std::string::npos ? path : path.substr(slash + 1);
    photo.stamp = stamp;
    auto info = std::make_shared<struct stat>();
    auto found = std::make_shared<bool>(false);
    const std::function<void()> look = [path, info, found] { *found = ::lstat(path.c_str(), info.get()) == 0; };
    if (steps) {
        if (!steps(look)) {
            if (error)
                *error = PhotoDecoder::kNotAnswering;
            return std::nullopt;
        }
    } else {
        look();
    }
    photo.bytes = *found ? static_cast<int64_t>(info->st_blocks) * 512 : 0;
    photo.pixelWidth = decoded.pixelWidth;
    photo.pixelHeight = decoded.pixelHeight;
    photo.captured = decoded.captured;
    photo.quality = 0;
    return Analysed{std::move(photo), std::move(print)};
}

// a·a-style sum of squared differences over `count` floats, in eight running lanes so the compiler can vectorise
// it. With `bound`, stops as soon as a block of 16 elements leaves the sum above it (the sum only grows).
float squaredDistance(const float* a, const float* b, size_t count, float bound) {
    std::array<float, 8> lanes{};
    size_t i = 0;
    while (i + 16 <= count) {
        for (size_t k = 0; k < 16; ++k) {
            const float d = a[i + k] - b[i + k];
            lanes[k % 8] += d * d;
        }
        i += 16;
        if (lanes[0] + lanes[1] + lanes[2] + lanes[3] + lanes[4] + lanes[5] + lanes[6] + lanes[7] > bound)
            return std::numeric_limits<float>::infinity();
    }
    for (; i < count; ++i) {
        const float d = a[i] - b[i];
        lanes[i % 8] += d * d;
    }
    float sum = 0;
    for (float lane : lanes)
        sum += lane;
    return sum;
}

double captureTime(const SimilarPhoto& photo) {
    const double time = photo.captured ? *photo.captured : photo.stamp.modified;
    return std::isnan(time) ? 0.0 : time;
}

} // namespace

const std::vector<std::string>& extensions() {
    static const std::vector<std::string> table{"jpg", "jpeg", "png", "heic", "heif", "tif", "tiff", "webp", "gif",
                                                "dng", "cr2", "cr3", "nef", "arw", "raf", "orf", "rw2"};
    return table;
}

std::vector<std::string> defaultFolders(const std::string& home, const std::vector<UserDir>& dirs) {
    static constexpr std::pair<const char*, const char*> kFolders[] = {{"XDG_PICTURES_DIR", "Pictures"},
                                                                       {"XDG_DESKTOP_DIR", "Desktop"},
                                                                       {"XDG_DOCUMENTS_DIR", "Documents"},
                                                                       {"XDG_DOWNLOAD_DIR", "Downloads"}};
    std::string base = home;
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::vector<std::string> folders;
    for (const auto& folder : kFolders) {
        const std::string_view key = folder.first;
        const auto it = std::find_if(dirs.begin(), dirs.end(), [key](const UserDir& dir) { return dir.key == key; });
        folders.push_back(it != dirs.end() ? it->path : (base == "/" ? "" : base) + "/" + folder.second);
    }
    return folders;
}

std::vector<std::string> defaultFolders(const PlaceTable& places) {
    return defaultFolders(places.home, readUserDirs(places));
}

void SearchSite::at(std::string path) {
    const std::lock_guard lock(mutex_);
    path_ = std::move(path);
}

std::string SearchSite::path() const {
    const std::lock_guard lock(mutex_);
    return path_;
}

std::vector<std::string> collect(const std::vector<std::string>& folders, int64_t minimumBytes,
                                 const ScanControl& control, std::vector<std::string>* passedOver) {
    return collectWith(folders, minimumBytes, control, MountMap::current(), passedOver, nullptr);
}

std::optional<Analysed> analyze(const std::string& path, std::string* error) { return analyzeWith(path, error, {}); }

SimilarReport find(const std::vector<std::string>& folders, int64_t minimumBytes, const ScanControl& control,
                   const ProgressFn& progress, SearchSite* site) {
    const double started = uptime();
    const auto report = [&](SimilarProgress value) {
        if (progress)
            progress(value);
    };
    report({kPhaseFinding, 0, 0, ""});
    // The image library takes a moment to start (it loads its format modules): it starts while the folders are
    // walked, and the workers' first decodes wait for it.
    Thread starting;
    try {
        starting = startThread([] { PhotoDecoder::initialise(); });
    } catch (const ThreadRefused&) {
        PhotoDecoder::initialise(); // no thread for it: the decoder starts here, before the files are listed
    }
    std::vector<std::string> passedOver;
    const MountMap mounts = MountMap::current();
    const std::vector<std::string> files = collectWith(folders, minimumBytes, control, mounts, &passedOver, site);
    const size_t n = files.size();
    // A file on a mount that may stop answering is read in steps each bounded by that mount's silence; one that went
    // silent is said once, and every later file of it is refused at once.
    const auto stepsFor = [&](const MountInfo* holder) -> PhotoDecoder::Steps {
        if (!holder || MountTable::answersAlways(holder->fileSystem))
            return [&control](const std::function<void()>& step) {
                step();
                control.alive();
                return true;
            };
        return [&mounts, &control, holder](const std::function<void()>& step) {
            const bool answered = mounts.within(*holder, [step] {
                step();
                return true;
            }).has_value();
            control.alive();
            return answered;
        };
    };

    std::vector<std::optional<Analysed>> slots(n);
    std::vector<std::string> notes;
    std::mutex resultsLock;
    std::mutex counterLock;
    size_t nextIndex = 0;
    int done = 0;
    const auto work = [&] {
        while (!control.cancelled()) {
            size_t i = 0;
            {
                std::lock_guard hold(counterLock);
                if (nextIndex >= n)
                    return;
                i = nextIndex++;
            }
            std::string error;
            if (site)
                site->at(files[i]);
            const MountInfo* holder = mounts.holderOf(files[i]);
            std::optional<Analysed> outcome = analyzeWith(files[i], &error, stepsFor(holder));
            int finished = 0;
            {
                std::lock_guard hold(resultsLock);
                if (!outcome && holder && error == PhotoDecoder::kNotAnswering)
                    MountMap::notePassedOver(passedOver, "Photos", *holder);
                else if (!outcome && notes.size() < SimilarReport::kMaxNotes)
                    notes.push_back(files[i] + ": " + error);
                slots[i] = std::move(outcome);
                finished = ++done;
            }
            const size_t slash = files[i].rfind('/');
            report({kPhaseComparing, finished, static_cast<int>(n), files[i].substr(slash + 1)});
        }
    };
    const size_t workers = std::min<size_t>(std::max<size_t>(n, 1), kMaxWorkers);
    {
        // Fewer helpers when some cannot start: the files are shared out by one counter, so those that started (and
        // this thread) do all.
        const std::vector<Thread> pool = startThreads(workers - 1, work);
        work();
    }

    std::vector<Analysed> analysed;
    for (std::optional<Analysed>& slot : slots)
        if (slot)
            analysed.push_back(std::move(*slot));
    const int count = static_cast<int>(analysed.size());
    if (!control.cancelled())
        report({kPhaseGrouping, 0, 0, formatInteger(count) + " photos"});
    std::vector<SimilarGroup> groups;
    if (!control.cancelled())
        groups = cluster(std::move(analysed));

    SimilarReport result;
    result.cancelled = control.cancelled();
    result.groups = std::move(groups);
    result.examined = static_cast<int>(n);
    result.analysed = count;
    result.unreadable = static_cast<int>(n) - count;
    result.notes = std::move(notes);
    result.passedOver = std::move(passedOver);
    result.duration = uptime() - started;
    return result;
}

float distance(std::span<const float> a, std::span<const float> b) {
    if (a.empty() || a.size() != b.size())
        return std::numeric_limits<float>::infinity();
    return std::sqrt(squaredDistance(a.data(), b.data(), a.size(), std::numeric_limits<float>::infinity()));
}

bool ranksBefore(const SimilarPhoto& a, const SimilarPhoto& b) {
    if (std::abs(a.quality - b.quality) > 0.05)
        return a.quality > b.quality;
    if (a.pixels() != b.pixels())
        return a.pixels() > b.pixels();
    if (a.bytes != b.bytes)
        return a.bytes > b.bytes;
    return a.path < b.path;
}

void orderBestFirst(std::vector<SimilarPhoto>& photos) {
    if (photos.size() < kInsertionLimit) {
        for (size_t i = 1; i < photos.size(); ++i)
            for (size_t j = i; j > 0 && ranksBefore(photos[j], photos[j - 1]); --j)
                std::swap(photos[j], photos[j - 1]);
        return;
    }
    // Bottom-up merge: a photo of the right run goes first only when it ranks before the left run's head.
    std::vector<SimilarPhoto> buffer(photos.size());
    for (size_t width = 1; width < photos.size(); width *= 2) {
        for (size_t from = 0; from < photos.size(); from += 2 * width) {
            const size_t middle = std::min(from + width, photos.size());
            const size_t to = std::min(from + 2 * width, photos.size());
            size_t left = from, right = middle, out = from;
            while (left < middle && right < to)
                buffer[out++] = ranksBefore(photos[right], photos[left]) ? std::move(photos[right++])
                                                                        : std::move(photos[left++]);
            while (left < middle)
                buffer[out++] = std::move(photos[left++]);
            while (right < to)
                buffer[out++] = std::move(photos[right++]);
        }
        photos.swap(buffer);
    }
}

std::vector<SimilarGroup> cluster(std::vector<Analysed> photos) {
    const size_t n = photos.size();
    std::stable_sort(photos.begin(), photos.end(), [](const Analysed& a, const Analysed& b) {
        return captureTime(a.first) < captureTime(b.first);
    });
    std::vector<size_t> parent(n);
    for (size_t i = 0; i < n; ++i)
        parent[i] = i;
    const auto root = [&parent](size_t x) {
        while (parent[x] != x) {
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    const size_t window = n <= kFullComparison ? n : kWindow;
    // Decided like distance() ≤ kThreshold; the early stop uses a slightly wider bound so rounding never ends a
    // comparison that the full sum would have joined.
    const float bound = kThreshold * kThreshold * 1.001f + 1e-7f;
    for (size_t i = 0; i < n; ++i) {
        const std::vector<float>& a = photos[i].second;
        if (a.empty())
            continue;
        const size_t end = std::min(i + 1 + window, n);
        for (size_t j = i + 1; j < end; ++j) {
            const std::vector<float>& b = photos[j].second;
            if (b.size() != a.size())
                continue;
            const float squared = squaredDistance(a.data(), b.data(), a.size(), bound);
            if (!(std::sqrt(squared) <= kThreshold))
                continue;
            const size_t ri = root(i), rj = root(j);
            if (ri != rj)
                parent[rj] = ri;
        }
    }
    // Members by root, each list in capture order; the lists in the order of their first member.
    std::vector<std::vector<size_t>> members(n);
    std::vector<size_t> order;
    for (size_t j = 0; j < n; ++j) {
        const size_t r = root(j);
        if (members[r].empty())
            order.push_back(r);
        members[r].push_back(j);
    }
    std::vector<SimilarGroup> groups;
    std::vector<int64_t> extra;
    for (size_t r : order) {
        if (members[r].size() < 2)
            continue;
        SimilarGroup group;
        group.photos.reserve(members[r].size());
        for (size_t j : members[r])
            group.photos.push_back(std::move(photos[j].first));
        orderBestFirst(group.photos);
        extra.push_back(group.extraBytes());
        groups.push_back(std::move(group));
    }
    // Largest extra bytes first; equal ones keep the order of their first photo's capture time.
    std::vector<size_t> index(groups.size());
    for (size_t i = 0; i < index.size(); ++i)
        index[i] = i;
    std::stable_sort(index.begin(), index.end(), [&extra](size_t a, size_t b) { return extra[a] > extra[b]; });
    std::vector<SimilarGroup> sorted;
    sorted.reserve(groups.size());
    for (size_t i : index)
        sorted.push_back(std::move(groups[i]));
    return sorted;
}

} // namespace corvand::SimilarImageFinder
