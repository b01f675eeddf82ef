#include "photos/SimilarImageFinder.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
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

struct Walk {
    int64_t minimumBytes;
    const ScanControl& control;
    const std::unordered_set<std::string>& wanted;
    std::set<std::pair<uint64_t, uint64_t>> seen; // device, inode of every file collected
    std::vector<std::string> files;
    // The mounts below the folders walked (a share mounted inside Pictures), by mount point: one that does not answer
    // its probe is passed over before anything is asked of it, and said once.
    const MountMap* mounts = nullptr;
    std::unordered_map<std::string, const MountInfo*> mountPoints;
    std::vector<std::string>* passedOver = nullptr;

    bool silentMountAt(const std::string& path) {
        const auto found = mountPoints.find(path);
        if (found == mountPoints.end() || mounts->answers(*found->second))
            return false;
        if (passedOver) MountMap::notePassedOver(*passedOver, "Photos", *found->second);
        return true;
    }

    // Walks the open folder `fd` (closed here) whose path is `path`. False once the control is cancelled.
    bool folder(int fd, const std::string& path, int depth) {
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return true;
        }
        bool going = true;
        while (going) {
            errno = 0;
            const dirent* entry = ::readdir(dir);
            if (!entry)
                break;
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            if (control.cancelled()) {
                going = false;
                break;
            }
            if (name.front() == '.')
                continue; // hidden, and everything inside a hidden folder
            const std::string child = path == "/" ? "/" + std::string(name) : path + "/" + std::string(name);
            if (silentMountAt(child))
                continue;
            struct stat info {};
            if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                if (depth >= kMaxDepth)
                    continue;
                const int sub = ::openat(::dirfd(dir), entry->d_name,
                                         O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub >= 0)
                    going = folder(sub, child, depth + 1);
                continue;
            }
            if (!S_ISREG(info.st_mode) || info.st_size < minimumBytes || !wanted.contains(lowerExtension(name)))
                continue;
            if (seen.emplace(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)).second)
                files.push_back(child);
        }
        ::closedir(dir);
        return going;
    }
};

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

std::vector<std::string> collect(const std::vector<std::string>& folders, int64_t minimumBytes,
                                 const ScanControl& control, std::vector<std::string>* passedOver) {
    const std::unordered_set<std::string> wanted(extensions().begin(), extensions().end());
    Walk walk{minimumBytes, control, wanted, {}, {}};
    const MountMap mounts = MountMap::current();
    walk.mounts = &mounts;
    walk.passedOver = passedOver;
    for (const MountInfo& mount : mounts.table().mounts())
        walk.mountPoints.emplace(mount.mountPoint, &mount);
    std::unordered_set<std::string> walked;
    for (const std::string& folder : folders) {
        if (control.cancelled())
            break;
        char* real = ::realpath(folder.c_str(), nullptr);
        if (!real)
            continue;
        const std::string resolved(real);
        std::free(real);
        if (!walked.insert(resolved).second)
            continue;
        const int fd = ::open(resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            continue;
        walk.folder(fd, resolved, 0);
    }
    return std::move(walk.files);
}

std::optional<Analysed> analyze(const std::string& path, std::string* error) {
    PhotoDecoder::Request request;
    request.maxSide = kThumbnailSide;
    request.minSide = kMinimumSide;
    // The print averages the picture into a small grid; a JPEG decoded at an eighth of its size (each pixel the mean
    // of an 8 × 8 block) still gives every grid cell a few pixels, and skips most of the decoding and resizing.
    request.minDetail = FeaturePrint::kAnalysisDetail;
    request.captureDate = true;
    FileStamp stamp;
    const PhotoDecoder::Decoded decoded = PhotoDecoder::decodeFile(path, request, &stamp);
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
    struct stat info {};
    photo.bytes = ::lstat(path.c_str(), &info) == 0 ? static_cast<int64_t>(info.st_blocks) * 512 : 0;
    photo.pixelWidth = decoded.pixelWidth;
    photo.pixelHeight = decoded.pixelHeight;
    photo.captured = decoded.captured;
    photo.quality = 0;
    return Analysed{std::move(photo), std::move(print)};
}

SimilarReport find(const std::vector<std::string>& folders, int64_t minimumBytes, const ScanControl& control,
                   const ProgressFn& progress) {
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
    const std::vector<std::string> files = collect(folders, minimumBytes, control, &passedOver);
    const size_t n = files.size();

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
            std::optional<Analysed> outcome = analyze(files[i], &error);
            int finished = 0;
            {
                std::lock_guard hold(resultsLock);
                if (!outcome && notes.size() < SimilarReport::kMaxNotes)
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
