// Duplicate grouping.
//
// The method is a narrowing funnel: exact logical size, then a sample (the first and last 64 KiB), then the whole
// file. Two files land in one group only when their whole contents are equal; the sample never decides on its own,
// it only spares the full read of files that already differ in their first or last 64 KiB. Files of up to 128 KiB
// are sampled whole and in order, so for them the sample is the whole contents and they are not read a second time.
// A group's id is the SHA-256 of its contents.
//
// Side by side. A size bucket is usually small (a pair, a handful of copies), so its files are opened together and
// compared byte for byte: the samples first, then, inside every set of equal samples, the whole files in lockstep,
// chunk by chunk. Files are only ever compared with each other, never with a digest, and the SHA-256 is taken once
// per set of equal files instead of once per file: a file whose contents no other file shares is never digested at
// all, and a set that splits part way through continues from a copy of the digest taken so far. A set stops being
// read as soon as no two of its files agree any more, so a pair that differs early costs little. The memory for this
// is fixed per worker (kWorkerBytes): a bucket whose samples do not fit, or of more than kTogether files, takes the
// digest route instead, where each file's sample and then each file's whole contents are hashed on their own and
// files are grouped by digest. Both routes give the same groups.
//
// Identity. The scan took a stamp of every file (device, inode, size, both times, link count). Before opening, the
// path is stamped again; after opening, the descriptor is; after the last read, the path is stamped once more. Any
// difference drops the file, so a file edited, replaced or swapped for a link since the scan never joins a group, and
// the bytes compared always belong to the object the scan saw. The descriptor is held until after the last check, so
// its inode cannot be reused meanwhile: a path that still carries the scanned device and inode after the reads names
// the very inode that was read, and its unchanged times and size speak for the descriptor as well. Files with more
// than one link are not candidates at all: two names of one inode are not two copies, and removing one frees nothing.
//
// Opening. Side by side, every folder that holds a file to read is opened once per search, by its path below the
// scan's top folder (itself opened once, without following a link, and checked against the scan), with openat2 and
// RESOLVE_NO_SYMLINKS, so the kernel refuses a link anywhere on the way; each must be the folder the scan saw. A file
// is then stamped and opened by its name in its folder, again with openat2. Past a share of the descriptor limit,
// further folders are not held open and their files are reached by their whole path below the top, the same way.
// Where openat2 is missing, and on the digest route, each worker keeps the chain of folders from the scan's top down
// to the folder it reads, one descriptor each: the top is opened component by component from "/"
// (corvand_open_nofollow), every folder below it by name from its parent with O_NOFOLLOW | O_DIRECTORY, and each must
// be the folder the scan saw (same device and inode) or its files are not read. Reads use O_NOATIME where the owner
// allows it; whole-file reads advise the kernel of a sequential read.
//
// Parallel work with the same result. Buckets compared side by side are handed to the workers largest first; each
// bucket's groups land in that bucket's slot. The digest route keeps one list of files per stage, read folder by
// folder, each digest in its file's slot. Grouping then reads the slots in a fixed order on the calling thread, and
// the groups are finally sorted by saving and first path, so which thread read a file changes nothing: the groups,
// their members, their ids and their order are those of a one-worker run.

#include "duplicates/DuplicateFinder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <filewalk/open.h>
#include <filewalk/thread.h>

#include "common/FileStamp.h"
#include "common/StorageError.h"

namespace corvand::DuplicateFinder {

namespace {

// Memory for file contents per worker when files are compared side by side, and the most files opened together.
constexpr size_t kWorkerBytes = 4 * 1024 * 1024;
constexpr size_t kTogether = 64;
// The largest chunk read from each file of a set compared side by side: small enough that the chunks of a pair, their
// comparison and their digest stay in the core's own cache.
constexpr size_t kLockstepChunk = 256 * 1024;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd = std::exchange(other.fd, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

class Digest {
public:
    Digest() : context_(EVP_MD_CTX_new()) {
        // Fetched once: naming the algorithm at every start would look it up again for every file.
        static EVP_MD* const kSha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (!context_ || !kSha256 || EVP_DigestInit_ex(context_.get(), kSha256, nullptr) != 1)
            throw StorageError::unavailable("The file digest could not be started.");
    }
    // A digest that continues from where `other` stands.
    Digest(const Digest& other) : context_(EVP_MD_CTX_new()) {
        if (!context_ || EVP_MD_CTX_copy_ex(context_.get(), other.context_.get()) != 1)
            throw StorageError::unavailable("The file digest could not be started.");
    }
    Digest(Digest&&) noexcept = default;
    Digest& operator=(const Digest&) = delete;
    Digest& operator=(Digest&&) noexcept = default;

    void add(const unsigned char* bytes, size_t count) {
        if (count > 0 && EVP_DigestUpdate(context_.get(), bytes, count) != 1)
            throw StorageError::unavailable("The file digest failed.");
    }
    std::string hex() {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(context_.get(), out, &length) != 1)
            throw StorageError::unavailable("The file digest failed.");
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string text;
        text.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            text.push_back(kDigits[out[i] >> 4]);
            text.push_back(kDigits[out[i] & 15]);
        }
        return text;
    }

private:
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context_;
};

bool sameAsScanned(const struct stat& s, const FileStamp& stamp) {
    return FileStamp::fromStat(s) == stamp;
}

// Where a file is stamped and opened: a name inside an open folder, or (`beneath`) a relative path below the open top
// of the scan, which the kernel resolves without following any link.
struct Place {
    int folder = -1;
    std::string name;
    bool beneath = false;
};

int openBeneath(int folder, const char* path, uint64_t flags) {
    struct open_how how {};
    how.flags = flags;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    return static_cast<int>(::syscall(SYS_openat2, folder, path, &how, sizeof how));
}

// Opens the file at `place` for reading, never following a link. O_NONBLOCK keeps a FIFO swapped in from blocking the
// open; the caller checks the type.
int openForReading(const Place& place) {
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const auto attempt = [&](int flags) {
        return place.beneath ? openBeneath(place.folder, place.name.c_str(), static_cast<uint64_t>(flags))
                             : ::openat(place.folder, place.name.c_str(), flags);
    };
    // O_NOATIME is refused (EPERM) on files the caller does not own; read those the ordinary way.
    int fd = attempt(kFlags | O_NOATIME);
    if (fd < 0 && errno == EPERM) fd = attempt(kFlags);
    return fd;
}

bool isScannedFolder(int fd, const FileNode& folder) {
    struct stat s {};
    return ::fstat(fd, &s) == 0 && S_ISDIR(s.st_mode) && static_cast<uint64_t>(s.st_dev) == folder.device() &&
           static_cast<uint64_t>(s.st_ino) == folder.inode();
}

// Opens the top of the scanned tree by its absolute path without following links; "/" itself has no component.
int openTop(const FileNode& top) {
    const std::string path = top.path();
    return path == "/" ? ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                       : corvand_open_nofollow(path.c_str(), O_RDONLY | O_DIRECTORY);
}

// The open folders from the scan's top down to the folder last asked for, each checked against the scan. One per
// worker; moving to another folder closes the folders it leaves and opens only those it enters.
class FolderChain {
public:
    FolderChain() = default;
    FolderChain(const FolderChain&) = delete;
    FolderChain& operator=(const FolderChain&) = delete;
    ~FolderChain() { popTo(0); }

    // A descriptor of `folder`, owned by the chain and valid until the next call, or -1 when it (or a folder above
    // it) cannot be opened or is no longer the folder the scan saw.
    int open(const FileNode& folder) {
        std::vector<const FileNode*> entering;
        size_t keep = 0;
        for (const FileNode* n = &folder; n; n = n->parent()) {
            const auto held = std::find_if(open_.begin(), open_.end(), [&](const Entry& e) { return e.folder == n; });
            if (held != open_.end()) {
                keep = static_cast<size_t>(held - open_.begin()) + 1;
                break;
            }
            entering.push_back(n);
        }
        popTo(keep);
        for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
            const FileNode& next = **it;
            const int fd = open_.empty() ? openTop(next)
                                         : ::openat(open_.back().fd, std::string(next.name()).c_str(),
                                                    O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd < 0) return -1;
            open_.push_back({&next, fd});
            if (!isScannedFolder(fd, next)) {
                popTo(open_.size() - 1);
                return -1;
            }
        }
        return open_.empty() ? -1 : open_.back().fd;
    }

private:
    struct Entry {
        const FileNode* folder;
        int fd;
    };
    void popTo(size_t size) {
        while (open_.size() > size) {
            ::close(open_.back().fd);
            open_.pop_back();
        }
    }
    std::vector<Entry> open_;
};

// The scan's top folder, opened once for the whole search when the kernel resolves paths below it without links
// (openat2), and the folders below it that hold files to read, each opened once from the top the same way and checked
// against the scan. Shared by the workers. Without openat2 it is not usable, and each worker reaches files through a
// folder chain of its own.
class Top {
public:
    explicit Top(const FileNode& root) {
        top_ = &root;
        while (top_->parent()) top_ = top_->parent();
        const std::string path = top_->path();
        prefix_ = path.size() + (path.ends_with('/') ? 0 : 1);
        fd_.fd = openTop(*top_);
        if (fd_.fd >= 0 && !isScannedFolder(fd_.fd, *top_)) fd_.reset();
        if (fd_.fd >= 0) {
            Descriptor probe(openBeneath(fd_.fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (probe.fd < 0) fd_.reset();
        }
        // Folders stay open for the search, within half of what the descriptor limit leaves beyond a reserve.
        struct rlimit limit {};
        if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur > 512)
            folderLimit_ = static_cast<size_t>(std::min<rlim_t>((limit.rlim_cur - 512) / 2, 4'096));
    }
    Top(const Top&) = delete;
    Top& operator=(const Top&) = delete;
    ~Top() {
        for (const auto& [folder, fd] : folders_)
            if (fd >= 0) ::close(fd);
    }

    bool usable() const { return fd_.fd >= 0; }

    // Where `node` is: its name inside its open folder, or its path below the top once the folders held open reach
    // the limit. Valid for the whole search. Only when usable().
    Place place(const FileNode& node) {
        const FileNode* parent = node.parent();
        if (!parent) return {};
        if (parent == top_) return {fd_.fd, std::string(node.name()), true};
        const std::optional<int> fd = folder(*parent);
        if (!fd) return {fd_.fd, relative(node), true};
        return {*fd, std::string(node.name()), true};
    }

private:
    std::string relative(const FileNode& node) const { return node.path().substr(prefix_); }

    // The folder's descriptor (-1 when it cannot be opened or is not the folder the scan saw), or nothing when no
    // more folders may be held open.
    std::optional<int> folder(const FileNode& folder) {
        {
            const std::lock_guard lock(mutex_);
            const auto held = folders_.find(&folder);
            if (held != folders_.end()) return held->second;
            if (folders_.size() >= folderLimit_) return std::nullopt;
        }
        int fd = openBeneath(fd_.fd, relative(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !isScannedFolder(fd, folder)) {
            ::close(fd);
            fd = -1;
        }
        const std::lock_guard lock(mutex_);
        const auto [held, added] = folders_.emplace(&folder, fd);
        if (!added && fd >= 0) ::close(fd);
        return held->second;
    }

    const FileNode* top_ = nullptr;
    Descriptor fd_;
    size_t prefix_ = 0;
    size_t folderLimit_ = 0;
    std::mutex mutex_;
    std::unordered_map<const FileNode*, int> folders_;
};

// Finds the place of a file for one worker: through the shared top when it is usable, else through the worker's own
// folder chain, where a place is valid only until the next call.
class Locator {
public:
    explicit Locator(Top& top) : top_(top) {}
    // Whether a place stays valid for the whole search.
    bool lasting() const { return top_.usable(); }
    Place place(const FileNode& node) {
        if (top_.usable()) return top_.place(node);
        return {node.parent() ? chain_.open(*node.parent()) : -1, std::string(node.name()), false};
    }

private:
    Top& top_;
    FolderChain chain_;
};

// Reads `count` bytes at `offset`, fewer only at the end of the file; retries interrupted and short reads. Throws on
// an error.
size_t readSome(int fd, unsigned char* buffer, size_t count, off_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (got == 0) break;
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (errno == EINTR) continue;
        throw StorageError::unavailable(std::string("File could not be read: ") + std::strerror(errno));
    }
    return done;
}

// One read buffer per hashing thread on the digest route, reused for every file it reads. Left uninitialised: every
// byte used is read into first.
unsigned char* readBuffer() {
    thread_local const std::unique_ptr<unsigned char[]> buffer =
        std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(kChunkBytes));
    return buffer.get();
}

void checkCancelled(const ScanControl& control) {
    if (control.cancelled()) throw Cancelled();
}

// The stamp of the file at `place`, taken without following a final link; nothing when there is no such entry.
std::optional<FileStamp> stampAt(const Place& place) {
    struct stat s {};
    if (place.folder < 0 || ::fstatat(place.folder, place.name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return FileStamp::fromStat(s);
}

// Checks the node by path against the scan, runs `beforeOpen`, opens the file and checks the open descriptor against
// the scan too. Throws the errors hash() lists for these steps.
Descriptor openChecked(const Place& place, const FileNode& node, const ScanControl& control, const Hook& beforeOpen) {
    const std::string name(node.name());
    const FileStamp scanned = node.stamp();
    if (control.cancelled() || node.isDataless() || node.isSymlink())
        throw StorageError::changed("File changed or operation canceled: " + name);
    if (place.folder < 0) throw StorageError::unavailable("File could not be safely opened: " + name);
    const auto fresh = stampAt(place);
    if (!fresh || !(*fresh == scanned)) throw StorageError::changed("File changed or operation canceled: " + name);

    if (beforeOpen) beforeOpen();
    Descriptor file(openForReading(place));
    if (file.fd < 0) throw StorageError::unavailable("File could not be safely opened: " + name);
    struct stat opened {};
    if (::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || !sameAsScanned(opened, scanned))
        throw StorageError::changed("File was replaced before reading: " + name);
    return file;
}

// After the last read of a file whose descriptor is still open: the search still running and the path still naming
// the scanned, unchanged file.
void checkAfterReading(const Place& place, const FileNode& node, const ScanControl& control) {
    const auto again = stampAt(place);
    if (control.cancelled() || !again || !(*again == node.stamp()))
        throw StorageError::changed("File changed or operation canceled");
}

// The digest of one file at `place`; hash() below describes the checks.
std::string hashAt(const Place& place, const FileNode& node, bool sample, const ScanControl& control,
                   const Hook& beforeOpen, const Hook& afterRead) {
    const Descriptor file = openChecked(place, node, control, beforeOpen);
    const int64_t size = node.ownLogical();

    // The descriptor matched the scan's size, so every read below asks for exactly the bytes due and a small file
    // takes one read; a file that changes meanwhile fails the check after the reads.
    Digest digest;
    unsigned char* buffer = readBuffer();
    if (sample) {
        checkCancelled(control);
        size_t got = readSome(file.fd, buffer, static_cast<size_t>(std::min(size, kSampleBytes)), 0);
        if (afterRead) afterRead();
        digest.add(buffer, got);
        if (size > kSampleBytes) {
            const int64_t offset = size >= 2 * kSampleBytes + 1 ? size - kSampleBytes : kSampleBytes;
            checkCancelled(control);
            got = readSome(file.fd, buffer, static_cast<size_t>(size - offset), static_cast<off_t>(offset));
            if (afterRead) afterRead();
            digest.add(buffer, got);
        }
    } else {
        ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        int64_t done = 0;
        while (done < size) {
            checkCancelled(control);
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, kChunkBytes));
            const size_t got = readSome(file.fd, buffer, want, static_cast<off_t>(done));
            if (afterRead) afterRead();
            if (got == 0) throw StorageError::changed("File shrank during reading.");
            digest.add(buffer, got);
            done += static_cast<int64_t>(got);
        }
    }
    checkAfterReading(place, node, control);
    return digest.hex();
}

// Runs `work(state, i)` for every i in [0, count) on up to `workers` threads, each with its own `State` made by
// `makeState()`; `work` must not throw.
template <class MakeState, class Work>
void forEachIndex(size_t count, int workers, const ScanControl& control, MakeState makeState, Work work) {
    const size_t threads = std::min<size_t>(count, static_cast<size_t>(std::clamp(workers, 1, 16)));
    std::atomic<size_t> next{0};
    auto loop = [&] {
        auto state = makeState();
        for (size_t i = next.fetch_add(1); i < count && !control.cancelled(); i = next.fetch_add(1)) work(state, i);
    };
    if (threads <= 1) {
        if (count > 0) loop();
        return;
    }
    // Fewer helpers when some cannot start: the indices are shared out by one counter, so those that started (and
    // this thread) do all.
    const std::vector<Thread> pool = startThreads(threads - 1, loop);
    loop();
}

// One stage of the digest route over `files`: the digest of each, or nothing for a file that dropped out. The
// digests land in list order whatever order the files are read in; they are read folder by folder, in the scan's
// pre-order.
std::vector<std::optional<std::string>> hashAll(const std::vector<const FileNode*>& files, bool sample,
                                                const ScanControl& control, const ProgressFn& progress, int workers) {
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const int32_t left = files[a]->parent()->ordinal(), right = files[b]->parent()->ordinal();
        return left != right ? left < right : a < b;
    });
    // Runs of files that share a folder, so one worker opens each folder once; a crowded folder is cut into runs of
    // at most 32 files so that it does not keep one worker busy while the others wait.
    constexpr size_t kRunFiles = 32;
    std::vector<size_t> runStarts;
    for (size_t k = 0; k < order.size(); ++k)
        if (k == 0 || files[order[k]]->parent() != files[order[k - 1]]->parent() || k - runStarts.back() == kRunFiles)
            runStarts.push_back(k);
    runStarts.push_back(order.size());

    std::vector<std::optional<std::string>> digests(files.size());
    const char* verb = sample ? "Checking " : "Verifying ";
    forEachIndex(
        runStarts.size() - 1, workers, control, [] { return std::make_unique<FolderChain>(); },
        [&](std::unique_ptr<FolderChain>& chain, size_t run) {
            const Place place{chain->open(*files[order[runStarts[run]]]->parent()), {}, false};
            for (size_t k = runStarts[run]; k < runStarts[run + 1] && !control.cancelled(); ++k) {
                const size_t i = order[k];
                const FileNode& node = *files[i];
                if (progress) progress(verb + std::string(node.name()));
                try {
                    digests[i] = hashAt({place.folder, std::string(node.name()), false}, node, sample, control, {}, {});
                } catch (...) {
                    // A file that cannot be hashed simply takes no part in the comparison.
                }
            }
        });
    return digests;
}

// Splits `files` by digest, keeping list order inside each part and the order in which parts first appear.
std::vector<std::pair<std::string, std::vector<const FileNode*>>>
split(const std::vector<const FileNode*>& files, const std::vector<std::optional<std::string>>& digests) {
    std::vector<std::pair<std::string, std::vector<const FileNode*>>> parts;
    std::unordered_map<std::string, size_t> where;
    for (size_t i = 0; i < files.size(); ++i) {
        if (!digests[i]) continue;
        auto [it, added] = where.emplace(*digests[i], parts.size());
        if (added) parts.push_back({*digests[i], {}});
        parts[it->second].second.push_back(files[i]);
    }
    return parts;
}

using Found = std::pair<std::string, std::vector<const FileNode*>>;

// The bytes of a sample: the whole file up to two samples, else the first and the last sample.
size_t sampleLength(int64_t size) {
    return static_cast<size_t>(std::min(size, 2 * kSampleBytes));
}

// Whether a bucket of `count` files of `size` bytes is compared side by side.
bool fitsSideBySide(size_t count, int64_t size) {
    return count <= kTogether && count * sampleLength(size) <= kWorkerBytes;
}

// Compares the files of size buckets side by side; one per worker, with its own memory.
class SideBySide {
public:
    SideBySide(Top& top, const ScanControl& control, const ProgressFn& progress)
        : locator_(top), control_(control), progress_(progress) {}

    // The groups of identical files among `files`, all of the same size; none when the search is cancelled meanwhile.
    std::vector<Found> compare(const std::vector<const FileNode*>& files) {
        std::vector<Found> found;
        if (files.empty()) return found;
        if (!memory_) memory_ = std::make_unique_for_overwrite<unsigned char[]>(kWorkerBytes);
        const int64_t size = files.front()->ownLogical();
        const size_t length = sampleLength(size);

        std::vector<Member> members;
        members.reserve(files.size());
        for (const FileNode* node : files) {
            if (control_.cancelled()) return {};
            if (progress_) progress_("Checking " + std::string(node->name()));
            try {
                Place place = locator_.place(*node);
                Descriptor file = openChecked(place, *node, control_, {});
                Member member{node, std::move(place), std::move(file), memory_.get() + members.size() * length};
                if (readSample(member, size)) members.push_back(std::move(member));
            } catch (...) {
                // A file that cannot be read simply takes no part in the comparison.
            }
        }
        if (control_.cancelled()) return {};
        for (std::vector<Member*>& same : partition(members, length)) {
            if (same.size() < 2) continue;
            if (size <= 2 * kSampleBytes) {
                // The sample was the whole file.
                std::vector<const FileNode*> kept = stillScanned(same);
                if (kept.size() < 2) continue;
                Digest digest;
                digest.add(same.front()->bytes, length);
                found.emplace_back(digest.hex(), std::move(kept));
            } else if (!compareWhole(same, size, found)) {
                return {};
            }
        }
        return found;
    }

private:
    struct Member {
        const FileNode* node;
        Place place;
        Descriptor file;
        unsigned char* bytes;
    };

    // Reads the member's sample into its bytes; false when the file came up short (it changed since the scan). A
    // sample that is the whole file takes one read.
    bool readSample(Member& member, int64_t size) {
        const size_t length = sampleLength(size);
        if (size <= 2 * kSampleBytes) return readSome(member.file.fd, member.bytes, length, 0) == length;
        const size_t head = static_cast<size_t>(kSampleBytes);
        if (readSome(member.file.fd, member.bytes, head, 0) != head || control_.cancelled()) return false;
        return readSome(member.file.fd, member.bytes + head, head, static_cast<off_t>(size - kSampleBytes)) == head;
    }

    // The members split into sets whose first `length` bytes agree, each set in member order.
    template <class Members> static std::vector<std::vector<Member*>> partition(Members& members, size_t length) {
        std::vector<std::vector<Member*>> sets;
        for (auto& entry : members) {
            Member* member = pointer(entry);
            const auto same = std::find_if(sets.begin(), sets.end(), [&](const std::vector<Member*>& set) {
                return std::memcmp(set.front()->bytes, member->bytes, length) == 0;
            });
            if (same != sets.end())
                same->push_back(member);
            else
                sets.push_back({member});
        }
        return sets;
    }
    static Member* pointer(Member& member) { return &member; }
    static Member* pointer(Member* member) { return member; }

    // The nodes of the members that pass the check after reading, in member order.
    std::vector<const FileNode*> stillScanned(const std::vector<Member*>& members) {
        std::vector<const FileNode*> kept;
        for (Member* member : members) {
            try {
                checkAfterReading(locator_.lasting() ? member->place : locator_.place(*member->node), *member->node,
                                  control_);
                kept.push_back(member->node);
            } catch (...) {
            }
        }
        return kept;
    }

    // Reads the members, whose samples agree, whole and in lockstep, and adds every set of two or more with the same
    // contents to `found`; false when the search was cancelled meanwhile.
    bool compareWhole(const std::vector<Member*>& same, int64_t size, std::vector<Found>& found) {
        for (Member* member : same) {
            if (progress_) progress_("Verifying " + std::string(member->node->name()));
            ::posix_fadvise(member->file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        }
        // Each member reads into its own slot of the worker's memory.
        const size_t chunk = std::max<size_t>(static_cast<size_t>(kSampleBytes),
                                              std::min(kLockstepChunk, kWorkerBytes / same.size()));
        for (size_t i = 0; i < same.size(); ++i) same[i]->bytes = memory_.get() + i * chunk;

        // Sets of members that agree so far, each with the digest of the bytes they share.
        std::vector<std::pair<Digest, std::vector<Member*>>> sets;
        sets.emplace_back(Digest(), same);
        int64_t done = 0;
        while (done < size && !sets.empty()) {
            if (control_.cancelled()) return false;
            const size_t want = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(chunk)));
            std::vector<std::pair<Digest, std::vector<Member*>>> next;
            for (auto& [digest, members] : sets) {
                std::vector<Member*> read;
                for (Member* member : members) {
                    try {
                        // A short read means the file shrank since the scan.
                        if (readSome(member->file.fd, member->bytes, want, static_cast<off_t>(done)) == want)
                            read.push_back(member);
                    } catch (...) {
                    }
                }
                std::vector<std::vector<Member*>> parts = partition(read, want);
                std::vector<std::vector<Member*>*> agreeing;
                for (std::vector<Member*>& part : parts)
                    if (part.size() >= 2) agreeing.push_back(&part);
                // Every set but the last continues from a copy of the digest so far; the last takes it over.
                for (size_t k = 0; k < agreeing.size(); ++k) {
                    Digest continued = k + 1 < agreeing.size() ? Digest(digest) : std::move(digest);
                    continued.add(agreeing[k]->front()->bytes, want);
                    next.emplace_back(std::move(continued), std::move(*agreeing[k]));
                }
            }
            sets = std::move(next);
            done += static_cast<int64_t>(want);
        }
        for (auto& [digest, members] : sets) {
            std::vector<const FileNode*> kept = stillScanned(members);
            if (kept.size() >= 2) found.emplace_back(digest.hex(), std::move(kept));
        }
        return true;
    }

    Locator locator_;
    const ScanControl& control_;
    const ProgressFn& progress_;
    std::unique_ptr<unsigned char[]> memory_;
};

} // namespace

std::string hash(const FileNode& node, bool sample, const ScanControl& control, const Hook& beforeOpen,
                 const Hook& afterRead) {
    FolderChain chain;
    const Place place{node.parent() ? chain.open(*node.parent()) : -1, std::string(node.name()), false};
    return hashAt(place, node, sample, control, beforeOpen, afterRead);
}

std::vector<DuplicateGroup> find(const FileNode& root, int64_t minimum, const ScanControl& control,
                                 const std::unordered_set<std::string>& excluding, const ProgressFn& progress,
                                 int workers, const std::vector<std::string>& trashFolders) {
    // The calling thread hashes too. It is often a pooled thread that lives until the program ends, so OpenSSL's
    // state for this thread is released when the search returns instead of being left behind at exit.
    struct ThreadStateRelease {
        ~ThreadStateRelease() { OPENSSL_thread_stop(); }
    } release;
    // Candidates by exact size, largest size first; buckets of one are never read.
    std::map<int64_t, std::vector<const FileNode*>, std::greater<>> bySize;
    for (const FileNode* node : root.flattened(false, nullptr, excluding)) {
        if (node->isDirectory() || node->isSymlink() || node->isDataless() || node->sharedLink()) continue;
        if (node->links() != 1 || node->ownLogical() < minimum || node->ownAllocated() < 1) continue;
        bySize[node->ownLogical()].push_back(node);
    }
    Top top(root);
    std::vector<const std::vector<const FileNode*>*> together;
    std::vector<const FileNode*> sampled;
    std::vector<size_t> bucketEnds;
    for (const auto& [size, files] : bySize) {
        if (files.size() < 2) continue;
        if (fitsSideBySide(files.size(), size)) {
            together.push_back(&files);
            continue;
        }
        sampled.insert(sampled.end(), files.begin(), files.end());
        bucketEnds.push_back(sampled.size());
    }

    // Buckets compared side by side, the most bytes to read first so that no large one is left for last.
    const auto cost = [](const std::vector<const FileNode*>* files) {
        const int64_t size = files->front()->ownLogical();
        return static_cast<int64_t>(files->size()) * (size + 8192);
    };
    std::stable_sort(together.begin(), together.end(), [&](auto* a, auto* b) { return cost(a) > cost(b); });
    std::vector<std::vector<Found>> foundTogether(together.size());
    forEachIndex(
        together.size(), workers, control, [&] { return std::make_unique<SideBySide>(top, control, progress); },
        [&](std::unique_ptr<SideBySide>& worker, size_t i) {
            try {
                foundTogether[i] = worker->compare(*together[i]);
            } catch (...) {
                // Only a digest that cannot be started lands here; the bucket then forms no group.
            }
        });

    // The digest route: samples, then whole files of every sample part of two or more, each stage spread over the
    // workers.
    const auto sampleDigests = hashAll(sampled, true, control, progress, workers);
    std::vector<const FileNode*> verified;
    std::vector<size_t> partEnds;
    // A file of up to two samples is sampled whole and in order, so its sample digest is its full digest, taken
    // between the same identity checks: reading it again would prove nothing new.
    std::vector<Found> whole;
    size_t begin = 0;
    for (size_t end : bucketEnds) {
        const std::vector<const FileNode*> bucket(sampled.begin() + static_cast<ptrdiff_t>(begin),
                                                  sampled.begin() + static_cast<ptrdiff_t>(end));
        const std::vector<std::optional<std::string>> digests(sampleDigests.begin() + static_cast<ptrdiff_t>(begin),
                                                              sampleDigests.begin() + static_cast<ptrdiff_t>(end));
        for (auto& [digest, files] : split(bucket, digests)) {
            if (files.size() < 2) continue;
            if (files.front()->ownLogical() <= 2 * kSampleBytes) {
                whole.emplace_back(digest, std::move(files));
                continue;
            }
            verified.insert(verified.end(), files.begin(), files.end());
            partEnds.push_back(verified.size());
        }
        begin = end;
    }
    const auto fullDigests = hashAll(verified, false, control, progress, workers);

    std::vector<std::pair<int64_t, DuplicateGroup>> groups;
    const auto trash = std::make_shared<const std::vector<std::string>>(trashFolders);
    const auto addGroup = [&](const std::string& digest, const std::vector<const FileNode*>& files) {
        DuplicateGroup group{digest, files, trash};
        std::vector<std::pair<std::string, const FileNode*>> byPath;
        for (const FileNode* node : group.nodes) byPath.emplace_back(node->path(), node);
        std::sort(byPath.begin(), byPath.end());
        for (size_t i = 0; i < byPath.size(); ++i) group.nodes[i] = byPath[i].second;
        const int64_t saving = group.candidateBytes();
        groups.emplace_back(saving, std::move(group));
    };
    for (const std::vector<Found>& bucket : foundTogether)
        for (const auto& [digest, files] : bucket) addGroup(digest, files);
    for (const auto& [digest, files] : whole) addGroup(digest, files);
    begin = 0;
    for (size_t end : partEnds) {
        const std::vector<const FileNode*> part(verified.begin() + static_cast<ptrdiff_t>(begin),
                                                verified.begin() + static_cast<ptrdiff_t>(end));
        const std::vector<std::optional<std::string>> digests(fullDigests.begin() + static_cast<ptrdiff_t>(begin),
                                                              fullDigests.begin() + static_cast<ptrdiff_t>(end));
        for (auto& [digest, files] : split(part, digests))
            if (files.size() >= 2) addGroup(digest, files);
        begin = end;
    }
    // Largest saving first; equal savings by the first member's path, which no two groups share.
    std::vector<std::pair<std::string, size_t>> firstPaths;
    for (size_t i = 0; i < groups.size(); ++i) firstPaths.emplace_back(groups[i].second.nodes.front()->path(), i);
    std::vector<size_t> order(groups.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (groups[a].first != groups[b].first) return groups[a].first > groups[b].first;
        return firstPaths[a].first < firstPaths[b].first;
    });
    std::vector<DuplicateGroup> result;
    result.reserve(groups.size());
    for (size_t i : order) result.push_back(std::move(groups[i].second));
    return result;
}

} // namespace corvand::DuplicateFinder
